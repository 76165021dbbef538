#pragma once
#include "app/PrinterImport.h"
#include "app/QueueRedirection.h"
#include "link/CPrinterPort.h"
#include "link/ConnectionChoices.h"
#include "link/UsbDiscovery.h"

#include <QDialog>
#include <QIcon>
#include <QMap>
#include <QString>
#include <array>
#include <cstdint>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class CIpAddressCtrl;
struct UiPlatform;

// The main window: interface and communication settings, printer identification, self test,
// and the doors to the status window and the command test editor. Owns the one printer port.
class CMainDlg : public QDialog {
    Q_OBJECT
public:
    // The default printer address offered for Ethernet (a private address).
    static constexpr uint32_t kDefaultPrinterAddress = (192u << 24) | (168u << 16) | (0u << 8) | 100u;
    static constexpr int kDefaultTcpPort = choices::kDefaultTcpPort;
    // Command id of the about item of the window's menu.
    static constexpr int kIdmAboutBox = 0x0010;
    // The controls' ids; Exit is IDCANCEL. The interface radios follow one another in the order of
    // InterfaceKind.
    static constexpr int kCheckCommunicationId = 1001;
    static constexpr int kSerialId = 1018;
    static constexpr int kParallelId = 1019;
    static constexpr int kUsbId = 1020;
    static constexpr int kEthernetId = 1021;
    static constexpr int kPortId = 1022;
    static constexpr int kSelfTestId = 1023;
    static constexpr int kBaudRateId = 1024;
    static constexpr int kDataBitsId = 1025;
    static constexpr int kParityId = 1026;
    static constexpr int kStopBitsId = 1027;
    static constexpr int kIpAddressId = 1028;
    static constexpr int kTcpPortId = 1029;
    static constexpr int kRunManagerId = 1030;
    static constexpr int kFlowControlId = 1031;
    static constexpr int kCommandTestEditorId = 1033;

    CMainDlg(const UiPlatform& platform, const QString& commandLine, QWidget* parent = nullptr);
    ~CMainDlg() override;

    // State, readable by tests and by the windows this one opens.
    bool Connected() const { return m_connected; }
    InterfaceKind Kind() const { return static_cast<InterfaceKind>(m_interfaceKind); }
    CPrinterPort& Port() { return m_port; }
    const QMap<QString, QString>& RedirectedPrinters() const { return m_redirection.Redirected(); }
    QString PortName() const { return m_portName; }
    // Where the settings of the printer named on the command line were looked for.
    QString ImportKey() const { return m_importKey; }
    // Where the USB search tells each device it tries: standard output unless told otherwise.
    void SetUsbTrialLog(UsbTrialLog log) { m_usbTrialLog = std::move(log); }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    UsbTrialLog m_usbTrialLog = PrintUsbTrialLine;
    // Handlers, named after the controls' commands.
    void OnCheckCommunication();
    void OnSelfTest();
    void OnSerial();
    void OnParallel();
    void OnUsb();
    void OnEthernet();
    void OnSettingChanged();
    void OnRunManager();
    void OnCommandTestEditor();
    void OnSysCommand(int id);

    void EnableConnectedButtons(bool enable);
    void Disconnect();
    void FillInterfaceLists(InterfaceKind kind);
    void ReadPortSettings();
    PortSettings BuildPortSettings();
    void RedirectPrinterPorts();
    // Shows what the import of the printer named on the command line found.
    void ShowImport(const PrinterImport& imported);
    // Moves the members into the controls (false) or the controls into the members (true).
    bool UpdateData(bool saveAndValidate);

    void BuildControls();
    void InitDialog();
    void ConnectHandlers();
    void FailConnection(const QString& message);
    void ShowMessage(const QString& text, bool information = false);

    const UiPlatform& m_platform;
    QString m_commandLine;

    QString m_importKey;
    // Declared before the port, so the port is closed before the queues get it back.
    QueueRedirection m_redirection;
    CPrinterPort m_port;
    int m_flowControl = choices::kDefaultFlowControl;
    bool m_connected = false;
    QString m_portName;
    int m_baudRate = choices::kDefaultBaudRate;
    int m_dataBits = choices::kDefaultDataBits;
    int m_parity = choices::kDefaultParity;
    int m_stopBits = choices::kDefaultStopBits;
    QLineEdit* m_tcpPortEdit = nullptr;
    CIpAddressCtrl* m_ipAddress = nullptr;
    QComboBox* m_portList = nullptr;
    QComboBox* m_flowList = nullptr;
    QComboBox* m_stopBitsList = nullptr;
    QComboBox* m_parityList = nullptr;
    QComboBox* m_dataBitsList = nullptr;
    QComboBox* m_baudList = nullptr;
    int m_interfaceKind = Serial;
    int m_tcpPort = 0;
    QIcon m_icon;

    std::array<QRadioButton*, 4> m_radios{};
    QPushButton* m_checkButton = nullptr;
    QPushButton* m_selfTestButton = nullptr;
    QPushButton* m_runManagerButton = nullptr;
    QPushButton* m_editorButton = nullptr;
    QPushButton* m_exitButton = nullptr;
};
