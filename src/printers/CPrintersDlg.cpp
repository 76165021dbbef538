#include "printers/CPrintersDlg.h"

#include "exchange/SetStatusRun.h"
#include "fleet/NetworkQueues.h"
#include "fleet/PrinterWords.h"
#include "fleet/SettingsFiles.h"
#include "fleet/ShownText.h"
#include "platform/Files.h"
#include "platform/MessageTitles.h"
#include "platform/Spooler.h"
#include "settings/FontImages.h"
#include "settings/ProfileDrift.h"
#include "ui/ExchangeScope.h"
#include "ui/Prompter.h"
#include "ui/UiPlatform.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Serves as both the window title and the title of the yes/no questions the window asks.
const QString kTitle = QStringLiteral("Printers");
// The percentage of a row's progress, beside the text a screen reader reads.
constexpr int kPercentRole = Qt::UserRole + 1;
constexpr size_t kMaxHostsBytes = size_t{4} << 20;

// Draws the progress column as a bar with its text while a row has a percentage.
class ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only rows that carry kPercentRole get a bar. ShowRow sets that role only while row.percent
    // has a value, so a row being read shows plain text, while an Apply row shows a bar with its
    // text on it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant percent = index.data(kPercentRole);
        if (!percent.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionProgressBar bar;
        // Shrinks the bar by 2 px on each side, so a 100×24 cell gives a 96×20 bar and bars in
        // adjacent rows do not touch.
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 100;
        // The value is read against the 0..100 range set just above: 42 fills 42% of the bar.
        bar.progress = percent.toInt();
        bar.text = index.data(Qt::DisplayRole).toString();
        bar.textVisible = true;
        // Carries the cell's state over, so a bar in a selected row is drawn as selected.
        bar.state = option.state | QStyle::State_Horizontal;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
    }
};

// Keeps only the first line of a possibly multi-line text, trimmed; "timed out\nretry later" gives
// "timed out", and an empty text gives an empty string.
QString FirstLine(const std::string& text)
{
    return QString::fromStdString(text).section('\n', 0, 0).trimmed();
}

QString Percent(int percent)
{
    // Percent(42) gives "42%".
    return QStringLiteral("%1%").arg(percent);
}

} // namespace

// The back-ends factory is stored and handed to every round that StartRound makes.
CPrintersDlg::CPrintersDlg(const UiPlatform& platform, BackEndsFactory makeBackEnds, QWidget* parent)
    : QDialog(parent), m_platform(platform), m_makeBackEnds(std::move(makeBackEnds))
{
    BuildControls();
    UpdateControls();
}

CPrintersDlg::~CPrintersDlg()
{
    // The rounds still going are cancelled and waited for before the rows they report to go;
    // each printer already begun ends within its own bounds.
    for (fleet::FleetRound* round : findChildren<fleet::FleetRound*>()) {
        // Disconnecting first means no signal the round sends while it is being deleted reaches
        // this dialog's slots.
        round->disconnect(this);
        // Rounds are children of the dialog. Left to QObject they would be deleted only after the
        // members, m_rows included, were already gone. Deleting them here keeps the rows alive for
        // as long as any round still exists.
        delete round;
    }
}

// Lays out, from top to bottom: the address and list buttons, the profile row, a splitter holding
// the table and the details pane, the run row, and the state line. It then wires every control to
// its slot.
void CPrintersDlg::BuildControls()
{
    setWindowTitle(kTitle);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);

    auto* add = new QHBoxLayout;
    auto* addressLabel = new QLabel(QStringLiteral("&Address:"), this);
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setAccessibleName(QStringLiteral("Address"));
    m_address->setPlaceholderText(QStringLiteral("10.0.0.5 or 10.0.0.5:9100"));
    // With the buddy set, Alt+A moves focus to the address field.
    addressLabel->setBuddy(m_address);
    m_add = new QPushButton(QStringLiteral("A&dd"), this);
    m_add->setObjectName(QStringLiteral("add"));
    m_openHosts = new QPushButton(QStringLiteral("&Open hosts file..."), this);
    m_openHosts->setObjectName(QStringLiteral("openHosts"));
    m_saveHosts = new QPushButton(QStringLiteral("&Save hosts file..."), this);
    m_saveHosts->setObjectName(QStringLiteral("saveHosts"));
    m_addQueues = new QPushButton(QStringLiteral("Add network &queues"), this);
    m_addQueues->setObjectName(QStringLiteral("addQueues"));
    m_remove = new QPushButton(QStringLiteral("Re&move"), this);
    m_remove->setObjectName(QStringLiteral("remove"));
    add->addWidget(addressLabel);
    add->addWidget(m_address, 1);
    for (QPushButton* button : {m_add, m_openHosts, m_saveHosts, m_addQueues, m_remove})
        add->addWidget(button);
    layout->addLayout(add);

    auto* profileRow = new QHBoxLayout;
    m_chooseProfile = new QPushButton(QStringLiteral("Choose &profile..."), this);
    m_chooseProfile->setObjectName(QStringLiteral("chooseProfile"));
    m_profileLabel = new QLabel(QStringLiteral("No profile chosen"), this);
    m_profileLabel->setObjectName(QStringLiteral("profileName"));
    profileRow->addWidget(m_chooseProfile);
    profileRow->addWidget(m_profileLabel, 1);
    layout->addLayout(profileRow);

    // The header labels must follow the order of the column constants (kAddress through
    // kProgress), because ShowRow fills the columns from a text list in that same order.
    m_model = new QStandardItemModel(0, kColumns, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("Address"), QStringLiteral("Maker and model"),
                                        QStringLiteral("Firmware"), QStringLiteral("Health"), QStringLiteral("Profile"),
                                        QStringLiteral("Progress")});
    // Sorting happens only in this proxy and never reorders m_model, so m_rows indexes stay valid
    // whatever order the view shows.
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_model);
    m_sorted->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("printers"));
    m_table->setAccessibleName(QStringLiteral("Printers"));
    m_table->setModel(m_sorted);
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(-1, Qt::AscendingOrder); // the order the printers were added in
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table instead of walking from cell to cell.
    m_table->setTabKeyNavigation(false);
    m_table->verticalHeader()->hide();
    // Each row is one font height plus 8 px tall, which leaves room for the progress bar inset by
    // 2 px.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 8);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setItemDelegateForColumn(kProgress, new ProgressDelegate(m_table));
    m_table->setColumnWidth(kAddress, 150);
    m_table->setColumnWidth(kPrinter, 190);
    m_table->setColumnWidth(kHealth, 190);
    m_table->setColumnWidth(kProfile, 150);

    m_details = new QPlainTextEdit(this);
    m_details->setObjectName(QStringLiteral("details"));
    m_details->setAccessibleName(QStringLiteral("Details"));
    m_details->setReadOnly(true);
    m_details->setTabChangesFocus(true);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_table);
    split->addWidget(m_details);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    // The splitter starts at 380 px for the table and 130 px for the details; on resize the
    // stretch factors share extra space 3:1.
    split->setSizes({380, 130});
    layout->addWidget(split, 1);

    auto* run = new QHBoxLayout;
    m_refresh = new QPushButton(QStringLiteral("&Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_apply = new QPushButton(QStringLiteral("Apply pro&file"), this);
    m_apply->setObjectName(QStringLiteral("applyProfile"));
    m_allowFont = new QCheckBox(QStringLiteral("Allow a font download (restarts the printer)"), this);
    m_allowFont->setObjectName(QStringLiteral("allowFont"));
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelRound"));
    auto* watchLabel = new QLabel(QStringLiteral("&Watch health every"), this);
    m_watch = new QSpinBox(this);
    m_watch->setObjectName(QStringLiteral("watch"));
    m_watch->setAccessibleName(QStringLiteral("Watch health every"));
    // The watch runs from 0 to 3600 seconds, and 0 is shown as "off".
    m_watch->setRange(0, 3600);
    m_watch->setSuffix(QStringLiteral(" s"));
    m_watch->setSpecialValueText(QStringLiteral("off"));
    watchLabel->setBuddy(m_watch);
    m_close = new QPushButton(QStringLiteral("C&lose"), this);
    m_close->setObjectName(QStringLiteral("close"));
    // Without auto-default, no button becomes the dialog's default, so Return in the address field
    // reaches returnPressed and OnAddAddress only.
    for (QPushButton* button : {m_add, m_openHosts, m_saveHosts, m_addQueues, m_remove, m_chooseProfile, m_refresh,
                                m_apply, m_cancel, m_close})
        button->setAutoDefault(false);
    run->addWidget(m_refresh);
    run->addWidget(m_apply);
    run->addWidget(m_allowFont);
    run->addWidget(m_cancel);
    run->addStretch(1);
    run->addWidget(watchLabel);
    run->addWidget(m_watch);
    run->addWidget(m_close);
    layout->addLayout(run);

    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("state"));
    layout->addWidget(m_state);

    m_watchTimer = new QTimer(this);
    m_watchTimer->setObjectName(QStringLiteral("watchTimer"));

    connect(m_add, &QPushButton::clicked, this, &CPrintersDlg::OnAddAddress);
    connect(m_address, &QLineEdit::returnPressed, this, &CPrintersDlg::OnAddAddress);
    connect(m_openHosts, &QPushButton::clicked, this, &CPrintersDlg::OnOpenHostsFile);
    connect(m_saveHosts, &QPushButton::clicked, this, &CPrintersDlg::OnSaveHostsFile);
    connect(m_addQueues, &QPushButton::clicked, this, &CPrintersDlg::OnAddNetworkQueues);
    connect(m_remove, &QPushButton::clicked, this, &CPrintersDlg::OnRemove);
    connect(m_chooseProfile, &QPushButton::clicked, this, &CPrintersDlg::OnChooseProfile);
    connect(m_refresh, &QPushButton::clicked, this, &CPrintersDlg::OnRefresh);
    connect(m_apply, &QPushButton::clicked, this, &CPrintersDlg::OnApplyProfile);
    connect(m_cancel, &QPushButton::clicked, this, &CPrintersDlg::OnCancelRound);
    // The Close button goes through the overridden reject, the same path taken by Escape and by
    // closing the window.
    connect(m_close, &QPushButton::clicked, this, &CPrintersDlg::reject);
    connect(m_watchTimer, &QTimer::timeout, this, &CPrintersDlg::OnWatchTick);
    // Each change restarts the timer at seconds × 1000 ms (30 gives 30000 ms), and 0 stops it.
    connect(m_watch, &QSpinBox::valueChanged, this, [this](int seconds) {
        if (seconds == 0) {
            m_watchTimer->stop();
            return;
        }
        m_watchTimer->start(seconds * 1000);
    });
    // A sort moves the rows without telling the accessibility tree, which would go on reading
    // each cell where it was: it is told to read the table afresh.
    connect(m_sorted, &QAbstractItemModel::layoutChanged, this, [this] {
        if (!QAccessible::isActive())
            return;
        QAccessibleTableModelChangeEvent event(m_table, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    });
    // Moving the current row refills the details pane, and a change of selection re-enables Remove
    // and the other buttons.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { ShowDetails(); });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateControls(); });
    resize(1000, 560);
}

int CPrintersDlg::RowCount() const
{
    return static_cast<int>(m_rows.size());
}

bool CPrintersDlg::RoundRunning() const
{
    // Until its end has been shown: every printer's end comes before the round's.
    return m_round != nullptr;
}

void CPrintersDlg::Warn(const QString& text)
{
    m_platform.prompter.MessageBox(this, text, titles::kWarning, MsgIcon::Warning);
}

// Shows the refusal in a warning box. It returns true for an address that is already listed,
// because ListAddress reports no error for a duplicate.
bool CPrintersDlg::AddAddress(const QString& text, const QString& source)
{
    const QString error = ListAddress(text, source);
    if (!error.isEmpty())
        Warn(error);
    return error.isEmpty();
}

// Returns the refusal text instead of showing it, so that a hosts file can collect all of its
// refusals into one box. A duplicate target returns an empty text and adds nothing.
QString CPrintersDlg::ListAddress(const QString& text, const QString& source, const QString& name)
{
    PrinterTarget target;
    QString error;
    if (!targets::NetworkTarget(text.trimmed(), target, error))
        return QStringLiteral("\"%1\" is not a printer address: %2").arg(EscapeControls(text.trimmed()), error);
    target.name = name.toStdString();
    for (const Row& row : m_rows)
        if (row.target == target)
            return {}; // a printer is listed once
    Row row;
    row.target = std::move(target);
    row.source = source;
    m_rows.push_back(std::move(row));
    // The new model row is appended at the same index as the new m_rows entry, which keeps the two
    // lists parallel.
    const int index = RowCount() - 1;
    QList<QStandardItem*> items;
    for (int column = 0; column < kColumns; ++column) {
        auto* item = new QStandardItem;
        item->setEditable(false);
        items.append(item);
    }
    // Stores the row's source index in the address item. OnRemove renumbers this value after rows
    // are deleted.
    items[kAddress]->setData(index, Qt::UserRole);
    m_model->appendRow(items);
    ShowRow(index);
    if (!name.isEmpty()) {
        // A name beside the address would be cut short in the column's first width: the column
        // grows to show it, and never narrows.
        const int width = m_table->columnWidth(kAddress);
        // The column is fitted to its contents; the max on the next line then keeps it from
        // narrowing.
        m_table->resizeColumnToContents(kAddress);
        m_table->setColumnWidth(kAddress, std::max(width, m_table->columnWidth(kAddress)));
    }
    UpdateControls();
    return {};
}

// Returns false only when the file itself cannot be read. Lines that are refused still leave the
// result true.
bool CPrintersDlg::AddHostsFile(const QString& path)
{
    std::vector<targets::HostsLine> lines;
    QString error;
    if (!targets::ReadHostsFile(path, lines, error)) {
        Warn(error);
        return false;
    }
    const QString source = QStringLiteral("hosts file %1").arg(QFileInfo(path).fileName());
    // The lines that are no address are told together: a box for each would hold the window
    // back once for every one of them.
    QStringList refused;
    for (const targets::HostsLine& line : lines)
        if (const QString why = line.refusal.isEmpty() ? ListAddress(line.address, source, line.name) : line.refusal;
            !why.isEmpty())
            refused.append(why);
    if (!refused.isEmpty()) {
        // At most 20 refusals are listed: with 35, the box shows 20 lines and then "... and 15
        // more".
        constexpr qsizetype kShown = 20;
        QString text =
            QStringLiteral("%1 of %2 lines of the hosts file %3 are not printer addresses and were left out:\n")
                .arg(refused.size())
                .arg(lines.size())
                .arg(EscapeControls(QFileInfo(path).fileName()));
        text += refused.mid(0, kShown).join(u'\n');
        if (refused.size() > kShown)
            text += QStringLiteral("\n... and %1 more").arg(refused.size() - kShown);
        Warn(text);
    }
    return true;
}

void CPrintersDlg::OnAddAddress()
{
    // An empty or blank field is ignored without a message.
    if (m_address->text().trimmed().isEmpty())
        return;
    // The field is cleared only when the address is accepted, so a mistyped address stays there to
    // be corrected.
    if (AddAddress(m_address->text(), QStringLiteral("typed")))
        m_address->clear();
}

void CPrintersDlg::OnOpenHostsFile()
{
    FileDialogRequest request;
    request.title = QStringLiteral("Open hosts file");
    request.filter = QStringLiteral("Hosts files(*.txt)|*.txt|All files(*.*)|*.*||");
    if (const std::optional<QString> path = m_platform.prompter.FileDialog(this, request))
        AddHostsFile(*path);
}

void CPrintersDlg::OnSaveHostsFile()
{
    FileDialogRequest request;
    request.save = true;
    request.title = QStringLiteral("Save hosts file");
    request.initialName = QStringLiteral("printers.txt");
    request.filter = QStringLiteral("Hosts files(*.txt)|*.txt|All files(*.*)|*.*||");
    request.defaultExtension = QStringLiteral("txt");
    request.overwritePrompt = true;
    const std::optional<QString> path = m_platform.prompter.FileDialog(this, request);
    if (!path)
        return;
    // A '#' line comes first. Each row is then written as its label alone, or as the label, a
    // space and the name.
    QByteArray text = "# printers saved by TALO's printers window\n";
    for (const Row& row : m_rows)
        text += QByteArray::fromStdString(row.target.name.empty() ? row.target.label
                                                                  : row.target.label + ' ' + row.target.name) +
                '\n';
    // encodeName turns the path into the file system's local 8-bit encoding before the bytes are
    // saved.
    const files::SaveResult saved =
        files::Save(QFile::encodeName(*path).toStdString(),
                    std::span(reinterpret_cast<const uint8_t*>(text.constData()), static_cast<size_t>(text.size())));
    if (!saved.ok)
        Warn(QStringLiteral("The hosts file was not saved: %1").arg(QString::fromStdString(saved.reason)));
}

void CPrintersDlg::OnAddNetworkQueues()
{
    std::vector<QueueDevice> queues;
    std::string error;
    {
        // The scheduler may take its time; the window keeps painting meanwhile.
        ExchangeScope scope(m_platform.clock);
        queues = m_platform.spooler.QueueDevices();
        error = m_platform.spooler.LastError();
    }
    const QStringList addresses = fleet::NetworkQueueAddresses(queues);
    // An error is reported only when no queue came back at all; a partial list with an error still
    // goes on.
    if (queues.empty() && !error.empty()) {
        Warn(QStringLiteral("The print queues could not be read: %1").arg(QString::fromStdString(error)));
        return;
    }
    // The addresses list is used only to decide whether any queue prints to a network printer; the
    // loop below finds each address again with SocketAddress.
    if (addresses.isEmpty()) {
        m_platform.prompter.MessageBox(this, QStringLiteral("No print queue prints on a network printer (socket://)."),
                                       titles::kInformation, MsgIcon::Information);
        return;
    }
    // Each queue is added on its own through AddAddress, so every refused address gets its own
    // box. The source text names the queue the address came from.
    for (const QueueDevice& queue : queues)
        if (const std::optional<QString> address = fleet::SocketAddress(queue.uri))
            AddAddress(*address, QStringLiteral("print queue %1").arg(QString::fromStdString(queue.name)));
}

void CPrintersDlg::OnRemove()
{
    // Rows cannot be removed while a round may still report to them by index.
    if (RoundRunning())
        return;
    std::vector<int> rows = ChosenRows();
    // ChosenRows falls back to every row when nothing is selected; this check stops Remove from
    // clearing the whole list in that case.
    if (m_table->selectionModel()->selectedRows().isEmpty())
        return;
    // Erasing from the highest index down keeps the lower indexes valid: for rows {1, 3}, row 3
    // goes first and then row 1.
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows) {
        m_rows.erase(m_rows.begin() + row);
        m_model->removeRow(row);
    }
    // After removal, each address item's stored index is set back to its position.
    for (int row = 0; row < RowCount(); ++row)
        m_model->item(row, kAddress)->setData(row, Qt::UserRole);
    // A round that was cancelled and still drains reports to rows that are gone.
    m_round = nullptr;
    // m_roundRows is cleared so that no later signal is mapped through the old row indexes.
    m_roundRows.clear();
    ShowDetails();
    UpdateControls();
}

// When the file is refused, the reason is shown and the profile loaded before is kept.
bool CPrintersDlg::LoadProfile(const QString& path)
{
    profile::Profile loaded;
    if (const std::optional<QString> refused = fleet::LoadSettingsFile(path, loaded)) {
        Warn(*refused);
        return false;
    }
    m_profile = std::move(loaded);
    m_profileName = QFileInfo(path).fileName();
    m_profileLabel->setText(QStringLiteral("Profile: %1").arg(m_profileName));
    // What the rows said of another profile no longer holds.
    for (int row = 0; row < RowCount(); ++row) {
        // Dropping the drift empties the Profile column until the next read compares the printer
        // with the new profile.
        if (m_rows[row].identity && m_rows[row].identity->drift)
            m_rows[row].identity->drift.reset();
        ShowRow(row);
    }
    ShowDetails();
    UpdateControls();
    return true;
}

void CPrintersDlg::OnChooseProfile()
{
    FileDialogRequest request;
    request.title = QStringLiteral("Choose profile");
    request.filter =
        QStringLiteral("Profiles and status files(*.talo.json;*.sts)|*.talo.json;*.sts|All files(*.*)|*.*||");
    if (const std::optional<QString> path = m_platform.prompter.FileDialog(this, request))
        LoadProfile(*path);
}

// Maps the selected view rows through the proxy to m_rows indexes in ascending order. With nothing
// selected it returns every row.
std::vector<int> CPrintersDlg::ChosenRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows.push_back(m_sorted->mapToSource(index).row());
    if (rows.empty())
        for (int row = 0; row < RowCount(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CPrintersDlg::OnRefresh()
{
    if (RoundRunning() || m_rows.empty())
        return;
    // The profile, when one is loaded, goes with the refresh so the round can compare each printer
    // with it.
    StartRound(fleet::RoundKind::Refresh, ChosenRows(), m_profile);
}

void CPrintersDlg::OnWatchTick()
{
    // A round of the user's own goes first; the next tick watches again.
    if (RoundRunning() || m_rows.empty())
        return;
    // A health watch takes every row, whatever is selected, and is given no profile.
    std::vector<int> rows;
    for (int row = 0; row < RowCount(); ++row)
        rows.push_back(row);
    StartRound(fleet::RoundKind::Health, std::move(rows), std::nullopt);
}

void CPrintersDlg::OnApplyProfile()
{
    if (RoundRunning() || m_rows.empty())
        return;
    if (!m_profile) {
        Warn(QStringLiteral("Choose a profile to apply first."));
        return;
    }
    const std::vector<int> rows = ChosenRows();
    std::vector<uint8_t> fontImage;
    // The profile's double-byte font is an optional list index. An index that ForListIndex does
    // not know gives no image, and the write goes on without a font download.
    const std::optional<int32_t> font = m_profile->settings.doubleByteFont;
    if (const fontimages::ImageInfo* info = font ? fontimages::ForListIndex(*font) : nullptr) {
        // A font image restarts the printer once it is in: only when the user allows it for
        // this run.
        if (!m_allowFont->isChecked()) {
            Warn(
                QStringLiteral("The profile sets the double-byte font %1, which downloads a font image to each printer "
                               "that does not have it yet and restarts that printer. Nothing was written.\n"
                               "Tick \"%2\" to download it in this run.")
                    .arg(QString::fromLatin1(info->listEntry), m_allowFont->text()));
            return;
        }
        // The image is looked up by the font's resource id; its reason text is shown when it is
        // not found.
        fontimages::FindResult image = FindInstalledFontImage(info->resourceId);
        if (!image.found) {
            Warn(QString::fromStdString(image.reason) + QStringLiteral("\nNothing was written."));
            return;
        }
        fontImage = std::move(image.bytes);
    }
    // The question names the profile and the count, e.g. "Write the profile shop.sts to 3
    // printers?".
    const QString question =
        rows.size() == 1 ? QStringLiteral("Write the profile %1 to 1 printer?").arg(m_profileName)
                         : QStringLiteral("Write the profile %1 to %2 printers?").arg(m_profileName).arg(rows.size());
    if (!m_platform.prompter.Question(this, question, kTitle))
        return;
    m_allowFont->setChecked(false); // allowed for this run only
    // The checkbox is cleared only after the user has confirmed; cancelling the question leaves it
    // ticked.
    StartRound(fleet::RoundKind::Apply, rows, m_profile, std::move(fontImage));
}

// Prepares the rows for the kind of round and then starts it. Apply sets each bar to 0 with
// "waiting". Refresh clears the changed mark and any progress. Health keeps both, so a change mark
// stays until the next refresh.
void CPrintersDlg::StartRound(fleet::RoundKind kind, std::vector<int> rows, std::optional<profile::Profile> profile,
                              std::vector<uint8_t> fontImage)
{
    std::vector<PrinterTarget> targets;
    for (int row : rows) {
        // Targets are built in the same order as rows, so the round's printer i is row
        // m_roundRows[i].
        targets.push_back(m_rows[row].target);
        Row& r = m_rows[row];
        r.cancelled = false;
        if (kind == fleet::RoundKind::Apply) {
            r.percent = 0;
            r.progressText = QStringLiteral("waiting");
        } else {
            r.reading = true;
            if (kind == fleet::RoundKind::Refresh) {
                r.changed = false;
                r.percent.reset();
                r.progressText.clear();
            }
        }
        ShowRow(row);
    }
    // The dialog is the round's parent, which is how the destructor and CloseIfDone find it again
    // with findChildren.
    auto* round =
        new fleet::FleetRound(std::move(targets), fleet::RoundOrder{kind, std::move(profile), std::move(fontImage)},
                              m_makeBackEnds, m_atOnce, this);
    // Each connection captures its round, so a slot can tell a current round from one that has
    // been dropped.
    connect(round, &fleet::FleetRound::PrinterBegun, this, [this, round](int i) { OnPrinterBegun(round, i); });
    connect(round, &fleet::FleetRound::PrinterProgress, this,
            [this, round](int i, int percent) { OnPrinterProgress(round, i, percent); });
    connect(round, &fleet::FleetRound::PrinterDone, this, [this, round](int i) { OnPrinterDone(round, i); });
    connect(round, &fleet::FleetRound::Finished, this, [this, round] { OnRoundFinished(round); });
    // m_round is set before Start(), so any signal sent from within Start already finds the round
    // current.
    m_round = round;
    m_roundRows = std::move(rows);
    round->Start();
    // A pool note from the round takes the place of the usual text. A health round writes no state
    // text of its own.
    if (!round->PoolNote().empty())
        m_state->setText(QString::fromStdString(round->PoolNote()).trimmed());
    else if (kind == fleet::RoundKind::Apply)
        m_state->setText(QStringLiteral("Writing the profile to %1 printer(s)...").arg(round->Count()));
    else if (kind == fleet::RoundKind::Refresh)
        m_state->setText(QStringLiteral("Reading %1 printer(s)...").arg(round->Count()));
    ShowDetails();
    UpdateControls();
}

void CPrintersDlg::OnPrinterBegun(fleet::FleetRound* round, int index)
{
    // Only an Apply shows a start: the row's text changes from "waiting" to "0%".
    if (round != m_round || round->Order().kind != fleet::RoundKind::Apply)
        return;
    Row& row = m_rows[m_roundRows[index]];
    row.progressText = Percent(0);
    ShowRow(m_roundRows[index]);
}

// Progress sets both the bar value and its text, e.g. 37 gives a bar at 37 reading "37%".
void CPrintersDlg::OnPrinterProgress(fleet::FleetRound* round, int index, int percent)
{
    if (round != m_round)
        return;
    Row& row = m_rows[m_roundRows[index]];
    row.percent = percent;
    row.progressText = Percent(percent);
    ShowRow(m_roundRows[index]);
}

void CPrintersDlg::OnPrinterDone(fleet::FleetRound* round, int index)
{
    if (round != m_round)
        return;
    const int rowIndex = m_roundRows[index];
    Row& row = m_rows[rowIndex];
    // The outcome is taken by value and its parts are moved into the row, so each printer's
    // outcome is used only once.
    fleet::PrinterOutcome outcome = round->Outcome(index);
    row.reading = false;
    switch (round->Order().kind) {
    case fleet::RoundKind::Refresh:
        // A printer that was never begun only gets marked as cancelled; whatever the row showed
        // before is kept.
        if (!outcome.started) {
            row.cancelled = true;
            break;
        }
        row.health = std::move(outcome.health);
        row.identity = std::move(outcome.identity);
        break;
    case fleet::RoundKind::Health:
        if (!outcome.started)
            break;
        // A printer's health that differs from the reading before is marked until the next
        // refresh.
        if (row.health && outcome.health && row.health->health != outcome.health->health)
            row.changed = true;
        // A printer that goes from answering to failing, or back, is also marked as changed.
        if (row.health && outcome.health &&
            (row.health->failure == Failure::None) != (outcome.health->failure == Failure::None))
            row.changed = true;
        row.health = std::move(outcome.health);
        break;
    case fleet::RoundKind::Apply:
        if (!outcome.started) {
            row.percent.reset();
            row.progressText = QStringLiteral("not started (cancelled)");
            break;
        }
        // For an Apply that has begun, the identity result is always read; its failure decides
        // between written and failed.
        if (outcome.identity->failure == Failure::None) {
            row.percent = 100;
            // A downloaded font takes effect once the printer has restarted.
            row.progressText = outcome.identity->fontBytes
                                   ? QStringLiteral("written, font downloaded (restart the printer)")
                                   : QStringLiteral("written");
            // What was written is what the printer now holds.
            if (m_profile && outcome.identity->status) {
                // The drift compares the profile this round wrote with the settings read back from
                // the printer's status and power-save values, so the Profile column can show
                // "matches" or the differences at once.
                outcome.identity->drift =
                    profile::Drift(*round->Order().profile,
                                   profile::FromPrinter(*outcome.identity->status, outcome.identity->powerSave));
            }
            row.identity = std::move(outcome.identity);
        } else {
            row.percent.reset();
            // Only the first line of the error goes into the column; the tooltip and the details
            // pane show all of it.
            row.progressText = QStringLiteral("failed: %1").arg(FirstLine(outcome.identity->error));
            row.identity = std::move(outcome.identity);
        }
        break;
    }
    ShowRow(rowIndex);
    // The details pane is rebuilt only when the finished printer is the row being looked at.
    if (m_table->currentIndex().isValid() && m_sorted->mapToSource(m_table->currentIndex()).row() == rowIndex)
        ShowDetails();
}

void CPrintersDlg::OnRoundFinished(fleet::FleetRound* round)
{
    // Every finished round is deleted later, whether it is current or one that was dropped.
    round->deleteLater();
    if (round != m_round) {
        // A round cancelled earlier has drained.
        CloseIfDone();
        return;
    }
    const fleet::RoundKind kind = round->Order().kind;
    // An apply counts the printers that failed; a reading those that need someone: one that
    // did not answer as it should, is unwell, or is not set as the profile says.
    int failed = 0;
    for (int row : m_roundRows) {
        const Row& r = m_rows[row];
        const auto troubled = [](const std::optional<PrinterResult>& result) {
            return result && (result->failure != Failure::None || result->NeedsAttention());
        };
        // Apply failures are recognised by the "failed" prefix that OnPrinterDone writes. For
        // example, 5 rows with 2 failures gives "Profile written to 3 of 5 printer(s)."
        if (kind == fleet::RoundKind::Apply ? r.progressText.startsWith(QLatin1String("failed"))
                                            : troubled(r.health) || troubled(r.identity))
            ++failed;
    }
    // A health round leaves the state line as it was.
    if (kind == fleet::RoundKind::Apply)
        m_state->setText(round->Cancelled() ? QStringLiteral("Cancelled: the printers begun were written to the end.")
                                            : QStringLiteral("Profile written to %1 of %2 printer(s).")
                                                  .arg(m_roundRows.size() - failed)
                                                  .arg(m_roundRows.size()));
    else if (kind == fleet::RoundKind::Refresh)
        m_state->setText(
            QStringLiteral("%1 printer(s) read, %2 needing attention.").arg(m_roundRows.size()).arg(failed));
    // The round is dropped only after its summary is written, because until then RoundRunning
    // keeps the buttons locked.
    m_round = nullptr;
    m_roundRows.clear();
    UpdateControls();
    ShowDetails();
    CloseIfDone();
}

// Checks every child round, not only m_round, because a round cancelled earlier may still be
// draining.
void CPrintersDlg::CloseIfDone()
{
    if (!m_closeWhenDone)
        return;
    for (const fleet::FleetRound* round : findChildren<fleet::FleetRound*>())
        if (round->Running())
            return;
    m_closeWhenDone = false;
    m_watchTimer->stop();
    // Calls the base class directly, because the overridden reject would start a closing sequence
    // of its own.
    QDialog::reject();
}

void CPrintersDlg::OnCancelRound()
{
    if (!RoundRunning())
        return;
    fleet::FleetRound* round = m_round;
    // After Cancel, Cancelled() is true, so UpdateControls greys out the Cancel button.
    round->Cancel();
    // An Apply keeps m_round set, so its rows still update and its Finished signal writes the
    // summary.
    if (round->Order().kind == fleet::RoundKind::Apply) {
        // Printers being written to finish their write sequence; nobody else starts.
        m_state->setText(QStringLiteral("Cancelling: the printers being written to finish first..."));
        UpdateControls();
        return;
    }
    // Reading changes nothing: the rows still waiting say so at once, and what comes later of
    // this round is not shown.
    for (int row : m_roundRows)
        if (m_rows[row].reading) {
            m_rows[row].reading = false;
            m_rows[row].cancelled = true;
            ShowRow(row);
        }
    // A read round is dropped at once. Its later signals fail the round != m_round check, and its
    // Finished only deletes it and calls CloseIfDone.
    m_round = nullptr;
    m_roundRows.clear();
    m_state->setText(QStringLiteral("Cancelled."));
    UpdateControls();
    ShowDetails();
}

// When there is no health reading yet, the cell says "reading...", "not read (cancelled)" or
// nothing.
QString CPrintersDlg::HealthText(const Row& row) const
{
    QString text;
    if (!row.health) {
        if (row.reading)
            return QStringLiteral("reading...");
        return row.cancelled ? QStringLiteral("not read (cancelled)") : QString();
    }
    // An identity read that found the printer unreachable overrides a health result that reported
    // nothing.
    const bool identityLost = row.identity && row.identity->failure == Failure::Unreachable;
    if (row.health->failure != Failure::None)
        text = QStringLiteral("does not answer");
    else if (!row.health->health->reported && identityLost)
        text = QStringLiteral("does not answer");
    else
        text = fleet::HealthWords(*row.health->health);
    // The " (changed)" suffix stays until a refresh clears the mark.
    if (row.changed)
        text += QStringLiteral(" (changed)");
    return text;
}

// The text is picked in this order: maker and model, then the identity error, then the health
// error, and otherwise "reading..." while a read is under way.
QString CPrintersDlg::PrinterText(const Row& row) const
{
    if (row.identity && row.identity->maker)
        return ShownPrinterText(*row.identity->maker) + ' ' +
               ShownPrinterText(row.identity->model.value_or(std::string()));
    if (row.identity && row.identity->failure != Failure::None)
        return FirstLine(row.identity->error);
    if (row.health && row.health->failure != Failure::None)
        return FirstLine(row.health->error);
    if (row.reading)
        return QStringLiteral("reading...");
    return {};
}

// Shows "matches" for zero differences and DiffersIn(count) otherwise. "not read" appears only
// when a profile check failed, and the cell is empty when no profile is loaded.
QString CPrintersDlg::ProfileText(const Row& row) const
{
    if (!m_profile || !row.identity)
        return {};
    if (row.identity->drift) {
        const size_t count = row.identity->drift->size();
        return count == 0 ? QStringLiteral("matches") : fleet::DiffersIn(count);
    }
    if (row.identity->task == PrinterTask::CheckProfile && row.identity->failure != Failure::None)
        return QStringLiteral("not read");
    return {};
}

// Lists one line per difference, for the tooltip and the details pane.
QString CPrintersDlg::DriftList(const Row& row) const
{
    if (!m_profile || !row.identity || !row.identity->drift || row.identity->drift->empty())
        return {};
    QStringList lines;
    for (const profile::Difference& d : *row.identity->drift)
        lines.append(fleet::DriftLine(d));
    return lines.join('\n');
}

// Rewrites every cell of one model row from its Row. The tooltip shows the drift list, or else the
// identity error. Rows with a changed health get a pale yellow background, and an empty QVariant
// clears it again.
void CPrintersDlg::ShowRow(int index)
{
    const Row& row = m_rows[index];
    QString firmware;
    if (row.identity && row.identity->texts)
        firmware = ShownPrinterText(row.identity->texts->firmwareVersion);
    const QStringList texts{fleet::PrinterLabel(row.target.label, row.target.name),
                            PrinterText(row),
                            firmware,
                            HealthText(row),
                            ProfileText(row),
                            row.progressText};
    QString tip = DriftList(row);
    if (tip.isEmpty() && row.identity && row.identity->failure != Failure::None)
        tip = QString::fromStdString(row.identity->error);
    for (int column = 0; column < kColumns; ++column) {
        QStandardItem* item = m_model->item(index, column);
        item->setText(texts[column]);
        item->setToolTip(tip);
        item->setData(row.changed ? QBrush(QColor(255, 236, 160)) : QVariant(), Qt::BackgroundRole);
    }
    QStandardItem* progress = m_model->item(index, kProgress);
    // The percent role is cleared once percent is empty, which turns the bar back into plain text.
    progress->setData(row.percent ? QVariant(*row.percent) : QVariant(), kPercentRole);
}

void CPrintersDlg::ShowDetails()
{
    const QModelIndex current = m_table->currentIndex();
    // With no current row, the pane shows a hint only while the list is empty.
    if (!current.isValid()) {
        m_details->setPlainText(m_rows.empty()
                                    ? QStringLiteral("Add printers: type an address, open a hosts file or add the "
                                                     "network print queues.")
                                    : QString());
        return;
    }
    const int index = m_sorted->mapToSource(current).row();
    // A stale index outside m_rows leaves the pane as it was.
    if (index < 0 || index >= RowCount())
        return;
    const Row& row = m_rows[index];
    QStringList lines;
    // Who the printer is on one line, so that what needs someone shows without scrolling.
    const QString named =
        row.target.name.empty() ? QString() : EscapeControls(QString::fromStdString(row.target.name)) + ", ";
    QString who = QStringLiteral("%1 (%2%3)").arg(QString::fromStdString(row.target.label), named, row.source);
    if (const QString printer = PrinterText(row); !printer.isEmpty())
        who += QStringLiteral(": ") + printer;
    if (row.identity && row.identity->texts) {
        who += QStringLiteral(", firmware ") + ShownPrinterText(row.identity->texts->firmwareVersion);
        if (!row.identity->texts->language.empty())
            who += QStringLiteral(", language ") + ShownPrinterText(row.identity->texts->language);
    }
    lines << who;
    if (const QString health = HealthText(row); !health.isEmpty())
        lines << QStringLiteral("Health: %1").arg(health);
    if (const QString match = ProfileText(row); !match.isEmpty()) {
        lines << QStringLiteral("Profile %1: %2").arg(m_profileName, match);
        if (const QString drift = DriftList(row); !drift.isEmpty())
            lines << "  " + drift.split('\n').join(QStringLiteral("\n  "));
    }
    if (!row.progressText.isEmpty())
        lines << QStringLiteral("Apply: %1").arg(row.progressText);
    // Full error texts are appended after the summary. removeDuplicates then keeps a single copy
    // when the health and identity errors are the same text.
    for (const std::optional<PrinterResult>* result : {&row.health, &row.identity})
        if (*result && (*result)->failure != Failure::None)
            lines << QString::fromStdString((*result)->error);
    lines.removeDuplicates();
    m_details->setPlainText(lines.join('\n'));
}

void CPrintersDlg::UpdateControls()
{
    // Closing counts as running, so nothing new can start while the window waits to close.
    const bool running = RoundRunning() || m_closeWhenDone;
    const bool any = !m_rows.empty();
    m_refresh->setEnabled(!running && any);
    m_apply->setEnabled(!running && any && m_profile.has_value());
    // Cancel is enabled only for a round that has not been cancelled yet.
    m_cancel->setEnabled(RoundRunning() && !m_round->Cancelled());
    m_remove->setEnabled(!running && !m_table->selectionModel()->selectedRows().isEmpty());
    m_chooseProfile->setEnabled(!running);
    // Save stays available during rounds, because writing the list does not touch them.
    m_saveHosts->setEnabled(any);
}

bool CPrintersDlg::AskToStopRound()
{
    // The wording tells an Apply, which finishes the printers it has begun, from a read, which
    // stops at once.
    const bool writing = m_round->Order().kind == fleet::RoundKind::Apply;
    const QString text = writing
                             ? QStringLiteral("The profile is being written to the printers. Stop the run and close "
                                              "the window once the printers being written to are done?")
                             : QStringLiteral("The printers are being read. Stop reading and close the window?");
    return m_platform.prompter.Question(this, text, kTitle);
}

// Escape, the Close button and the window's close button all end up here. The dialog does not
// close at once: it waits for the rounds that have begun.
void CPrintersDlg::reject()
{
    if (m_closeWhenDone)
        return; // closes by itself once the printers already begun are done
    if (RoundRunning()) {
        // Watching is the window's own doing: it stops without asking.
        if (m_round->Order().kind != fleet::RoundKind::Health && !AskToStopRound())
            return;
        // Cancelling first lets a read round drop at once, while an Apply goes on until its
        // printers have finished.
        OnCancelRound();
    }
    // The watch timer is stopped so that no new health round starts while the window waits.
    m_watchTimer->stop();
    // The printers already begun end within their own bounds; the window waits for them with
    // its events running rather than hold up the program when it goes.
    m_closeWhenDone = true;
    m_state->setText(QStringLiteral("Closing once the printers already begun are done..."));
    UpdateControls();
    // When no round is running, this closes the window straight away.
    CloseIfDone();
}

void CPrintersDlg::closeEvent(QCloseEvent* event)
{
    // The close is ignored so that the window stays until CloseIfDone. That final close goes
    // through QDialog::reject, which hides the dialog without sending another close event.
    event->ignore();
    reject();
}
