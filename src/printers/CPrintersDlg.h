#pragma once
#include "exchange/PrinterHealth.h"
#include "fleet/BackEnds.h"
#include "fleet/FleetRound.h"
#include "fleet/PrinterTargets.h"
#include "settings/SettingsProfile.h"

#include <QDialog>
#include <QPointer>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSortFilterProxyModel;
class QSpinBox;
class QStandardItemModel;
class QTableView;
class QTimer;
struct UiPlatform;

// The printers window: many network printers at a glance, read and set in parallel. Each row is
// a printer from a hosts file, a typed address or a network print queue; Refresh reads the
// selected printers (every printer when none is selected) each on its own link, Apply profile
// writes a profile to them with the status window's Set Status run. The window never waits on a
// printer: rows fill in as each printer answers. It keeps nothing between runs but what the user
// saves as a hosts file.
class CPrintersDlg : public QDialog {
    Q_OBJECT
public:
    // The table's columns, in order.
    enum Column { kAddress, kPrinter, kFirmware, kHealth, kProfile, kProgress, kColumns };

    CPrintersDlg(const UiPlatform& platform, BackEndsFactory makeBackEnds, QWidget* parent = nullptr);
    ~CPrintersDlg() override;

    // Adds the printers of a hosts file; a file that cannot be read is said in a message box,
    // and so are the lines that are no address, all in one. False when nothing could be read.
    bool AddHostsFile(const QString& path);
    // Adds one address as typed; says in a message box why one is refused.
    bool AddAddress(const QString& text, const QString& source);
    // Chooses the profile (a .talo.json or a .sts) rows are compared with and Apply writes.
    bool LoadProfile(const QString& path);

    // How many printers a round handles at the same time (FleetRound::kMostAtOnce unless set).
    void SetPrintersAtOnce(size_t count) { m_atOnce = count; }

    int RowCount() const;
    // Whether a round (refresh, apply or health watch) is running.
    bool RoundRunning() const;

    void OnRefresh();
    void OnApplyProfile();
    void OnCancelRound();
    void OnAddAddress();
    void OnOpenHostsFile();
    void OnSaveHostsFile();
    void OnAddNetworkQueues();
    void OnRemove();
    void OnChooseProfile();
    void OnWatchTick();

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Adds one address as a row; gives why it was refused, or nothing.
    QString ListAddress(const QString& text, const QString& source);
    struct Row {
        PrinterTarget target;
        QString source; // where the address came from, for the detail pane
        std::optional<PrinterResult> health;
        std::optional<PrinterResult> identity;
        bool reading = false;
        bool cancelled = false;
        bool changed = false; // the health differs from the reading before (watching)
        std::optional<int> percent;
        QString progressText;
    };

    void BuildControls();
    void StartRound(fleet::RoundKind kind, std::vector<int> rows, std::optional<profile::Profile> profile,
                    std::vector<uint8_t> fontImage = {});
    void OnPrinterBegun(fleet::FleetRound* round, int index);
    void OnPrinterProgress(fleet::FleetRound* round, int index, int percent);
    void OnPrinterDone(fleet::FleetRound* round, int index);
    void OnRoundFinished(fleet::FleetRound* round);
    // Closes the window asked to close once no round has a printer left to finish.
    void CloseIfDone();
    // The rows a command works on: the selected ones, or every one when none is selected.
    std::vector<int> ChosenRows() const;
    void ShowRow(int row);
    void ShowDetails();
    void UpdateControls();
    QString HealthText(const Row& row) const;
    QString PrinterText(const Row& row) const;
    QString ProfileText(const Row& row) const;
    QString DriftList(const Row& row) const;
    bool AskToStopRound();
    void Warn(const QString& text);

    const UiPlatform& m_platform;
    BackEndsFactory m_makeBackEnds;
    std::vector<Row> m_rows;
    std::optional<profile::Profile> m_profile;
    QString m_profileName;

    // The round whose results the rows show, and its printers' rows by index.
    QPointer<fleet::FleetRound> m_round;
    std::vector<int> m_roundRows;
    bool m_closeWhenDone = false;
    size_t m_atOnce = fleet::FleetRound::kMostAtOnce;

    QStandardItemModel* m_model = nullptr;
    QSortFilterProxyModel* m_sorted = nullptr;
    QTableView* m_table = nullptr;
    QPlainTextEdit* m_details = nullptr;
    QLineEdit* m_address = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_openHosts = nullptr;
    QPushButton* m_saveHosts = nullptr;
    QPushButton* m_addQueues = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_chooseProfile = nullptr;
    QLabel* m_profileLabel = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_apply = nullptr;
    QCheckBox* m_allowFont = nullptr;
    QPushButton* m_cancel = nullptr;
    QSpinBox* m_watch = nullptr;
    QTimer* m_watchTimer = nullptr;
    QLabel* m_state = nullptr;
    QPushButton* m_close = nullptr;
};
