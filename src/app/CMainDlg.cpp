#include "app/CMainDlg.h"

#include "app/CAboutDlg.h"
#include "app/CIpAddressCtrl.h"
#include "editor/CCommandEditorDlg.h"
#include "exchange/Identification.h"
#include "exchange/Messages.h"
#include "fleet/BackEnds.h"
#include "link/UsbDiscovery.h"
#include "platform/Clock.h"
#include "platform/DeviceNames.h"
#include "platform/MessageTitles.h"
#include "printers/CPrintersDlg.h"
#include "protocol/Models.h"
#include "status/CStatusDlg.h"
#include "ui/DialogBuilder.h"
#include "ui/ExchangeScope.h"
#include "ui/Prompter.h"
#include "ui/UiPlatform.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>

#include <algorithm>
#include <memory>
#include <string_view>

namespace {

// "KVT-610RX/610turboX/612turboX TALO": the first model's whole name, then the others' short
// names.
QString MainTitle()
{
    QString title;
    for (const protocol::PrinterModel* model : protocol::ModelsByName()) {
        if (title.isEmpty()) {
            title = QLatin1String(model->name);
        } else {
            title += QLatin1Char('/');
            title += QLatin1String(model->Model().data(), static_cast<qsizetype>(model->Model().size()));
        }
    }
    return title + QStringLiteral(" TALO");
}

template <class List>
void Fill(QComboBox* list, const List& items)
{
    for (std::string_view item : items)
        list->addItem(QString::fromLatin1(item.data(), static_cast<qsizetype>(item.size())));
}

// Selects the first entry that begins with text, ignoring case, as the list's own search does;
// with no match the list is left without selection.
void SelectPrefix(QComboBox* list, const QString& text)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
            list->setCurrentIndex(i);
            return;
        }
    list->setCurrentIndex(-1);
}

void SelectIndex(QComboBox* list, int index)
{
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

// The index of the selected entry, or -1 when nothing is selected.
int SelectedIndex(const QComboBox* list)
{
    return list->currentIndex();
}

// A TCP port number, 1 to 65535, as the user types it: anything that could not become one is
// refused at the keystroke. An empty field or 0 may stand while typing; 0 then configures no
// link, and the check says so.
class TcpPortValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        if (input.isEmpty())
            return Intermediate;
        if (input.size() > 5 ||
            !std::all_of(input.begin(), input.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return Invalid;
        const int value = input.toInt();
        if (value > 65535)
            return Invalid;
        return value == 0 ? Intermediate : Acceptable;
    }
};

// The text after the program's name with its leading blanks removed, and nothing else changed:
// a printer's name may hold blanks and quotes.
QString WithoutLeadingBlanks(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    return text.mid(i);
}

QString Dotted(const std::array<int, 4>& f)
{
    return QStringLiteral("%1.%2.%3.%4").arg(f[0]).arg(f[1]).arg(f[2]).arg(f[3]);
}

} // namespace

CMainDlg::CMainDlg(const UiPlatform& platform, const QString& commandLine, QWidget* parent)
    : QDialog(parent), m_platform(platform), m_commandLine(WithoutLeadingBlanks(commandLine)), m_redirection(platform),
      m_port(platform)
{
    m_interfaceKind = Serial;
    m_tcpPort = 0;
    m_connected = false;
    m_icon = AppIcon();
    BuildControls();
    ConnectHandlers();
    InitDialog();
}

CMainDlg::~CMainDlg()
{
    // The port closes before any printer queue gets its port back.
    if (m_connected) {
        m_port.Close();
        m_connected = false;
    }
    m_redirection.Restore();
}

void CMainDlg::BuildControls()
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    DialogBuilder b(this, MainTitle(), 242, 195);

    b.Place(new QGroupBox(QStringLiteral("Interface Type")), -1, 7, 7, 228, 31);
    m_radios[Serial] = b.Place(new QRadioButton(QStringLiteral("SERIAL")), kSerialId, 14, 23, 39, 8);
    m_radios[Parallel] = b.Place(new QRadioButton(QStringLiteral("PARALLEL")), kParallelId, 68, 24, 50, 8);
    m_radios[Usb] = b.Place(new QRadioButton(QStringLiteral("USB")), kUsbId, 132, 23, 29, 9);
    m_radios[Ethernet] = b.Place(new QRadioButton(QStringLiteral("Ethernet")), kEthernetId, 180, 23, 39, 10);

    b.Place(new QGroupBox(QStringLiteral("Communication Setting")), -1, 7, 42, 143, 141);
    // Combo boxes are placed one line high; the drop-down part opens over what lies below. The
    // caption is each list's buddy, so a screen reader names the list by it and still reads its
    // entry.
    auto combo = [&](const char* caption, int labelY, int labelHeight, int id, int y) {
        auto* label = b.Place(new QLabel(QString::fromLatin1(caption)), -1, 15, labelY, 44, labelHeight);
        auto* list = b.Place(new QComboBox, id, 65, y, 79, 12);
        label->setBuddy(list);
        return list;
    };
    m_portList = combo("Port", 58, 8, kPortId, 55);
    m_baudList = combo("Baud Rate", 72, 8, kBaudRateId, 71);
    m_dataBitsList = combo("Data Bits", 87, 8, kDataBitsId, 85);
    Fill(m_dataBitsList, choices::kDataBits);
    // A drop-down list like the other five: a typed parity name would be no setting at all.
    m_parityList = combo("Parity", 103, 9, kParityId, 100);
    Fill(m_parityList, choices::kParities);
    m_stopBitsList = combo("Stop Bits", 117, 9, kStopBitsId, 116);
    Fill(m_stopBitsList, choices::kStopBits);
    m_flowList = combo("Flow Control", 132, 9, kFlowControlId, 130);
    Fill(m_flowList, choices::kFlowControls);
    b.Place(new QLabel(QStringLiteral("IP")), -1, 16, 150, 9, 9);
    m_ipAddress = b.Place(new CIpAddressCtrl, kIpAddressId, 49, 146, 94, 12, QStringLiteral("IP address"));
    b.Place(new QLabel(QStringLiteral("Port ")), -1, 16, 162, 15, 9);
    m_tcpPortEdit = b.Place(new QLineEdit, kTcpPortId, 93, 160, 51, 14, QStringLiteral("TCP port"));
    m_tcpPortEdit->setValidator(new TcpPortValidator(m_tcpPortEdit));

    m_checkButton =
        b.Place(new QPushButton(QStringLiteral("Check Communication")), kCheckCommunicationId, 154, 47, 80, 21);
    m_checkButton->setDefault(true);
    m_selfTestButton = b.Place(new QPushButton(QStringLiteral("Self Test")), kSelfTestId, 154, 75, 80, 21);
    m_runManagerButton = b.Place(new QPushButton(QStringLiteral("Run Manager")), kRunManagerId, 154, 103, 80, 21);
    m_editorButton =
        b.Place(new QPushButton(QStringLiteral("Command Test Editor")), kCommandTestEditorId, 154, 131, 80, 21);
    m_exitButton = b.Place(new QPushButton(QStringLiteral("Exit")), IDCANCEL, 154, 159, 80, 21);
    for (QPushButton* button : {m_selfTestButton, m_runManagerButton, m_editorButton, m_exitButton})
        button->setAutoDefault(false);
    m_selfTestButton->setEnabled(false);
    m_runManagerButton->setEnabled(false);
    m_editorButton->setEnabled(false);
}

void CMainDlg::ConnectHandlers()
{
    connect(m_checkButton, &QPushButton::clicked, this, &CMainDlg::OnCheckCommunication);
    connect(m_selfTestButton, &QPushButton::clicked, this, &CMainDlg::OnSelfTest);
    connect(m_radios[Serial], &QRadioButton::clicked, this, &CMainDlg::OnSerial);
    connect(m_radios[Parallel], &QRadioButton::clicked, this, &CMainDlg::OnParallel);
    connect(m_radios[Usb], &QRadioButton::clicked, this, &CMainDlg::OnUsb);
    connect(m_radios[Ethernet], &QRadioButton::clicked, this, &CMainDlg::OnEthernet);
    for (QComboBox* list : {m_portList, m_baudList, m_dataBitsList, m_parityList, m_stopBitsList, m_flowList})
        connect(list, &QComboBox::activated, this, &CMainDlg::OnSettingChanged);
    // A connection is to the address and port the window shows: editing them drops it too, so
    // that the window never talks to one printer while it shows another.
    connect(m_ipAddress, &CIpAddressCtrl::AddressEdited, this, &CMainDlg::OnSettingChanged);
    connect(m_tcpPortEdit, &QLineEdit::textEdited, this, &CMainDlg::OnSettingChanged);
    connect(m_runManagerButton, &QPushButton::clicked, this, &CMainDlg::OnRunManager);
    connect(m_editorButton, &QPushButton::clicked, this, &CMainDlg::OnCommandTestEditor);
    connect(m_exitButton, &QPushButton::clicked, this, &QDialog::reject);
}

void CMainDlg::InitDialog()
{
    // The members' first values into the controls.
    UpdateData(false);
    // The about item lives at the end of the window's context menu (no system menu here).
    setWindowIcon(m_icon);
    m_ipAddress->SetAddress(kDefaultPrinterAddress);
    m_tcpPort = kDefaultTcpPort;
    // The (disabled) field shows it at once: every check reads the field back, and a 0 left
    // there would later come up as the Ethernet port after a serial check.
    m_tcpPortEdit->setText(QString::number(m_tcpPort));
    FillInterfaceLists(Serial);
    m_portList->setCurrentIndex(0);
    m_baudList->setCurrentIndex(choices::kDefaultBaudRateIndex);
    m_dataBitsList->setCurrentIndex(0);
    m_parityList->setCurrentIndex(0);
    m_stopBitsList->setCurrentIndex(0);
    m_flowList->setCurrentIndex(0);
    // Started with a printer name: the maker driver's settings for one of its own names (with
    // their case, whole), otherwise the system printer of that name.
    if (!m_commandLine.isEmpty()) {
        const PortChoice current{static_cast<InterfaceKind>(m_interfaceKind),
                                 m_portName,
                                 m_baudRate,
                                 m_dataBits,
                                 m_parity,
                                 m_stopBits,
                                 m_flowControl,
                                 std::nullopt};
        ShowImport(ImportPrinter(m_platform, m_commandLine, current));
    }
}

void CMainDlg::ShowImport(const PrinterImport& imported)
{
    m_importKey = imported.key;
    const PortChoice& c = imported.choice;
    // The name is taken even from a port of another kind; the window shows nothing of it.
    m_portName = c.portName;
    // The window keeps an imported TCP port where the bit rate goes, until it fills the
    // network fields from it.
    m_baudRate = c.tcpPort.value_or(c.baudRate);
    m_dataBits = c.dataBits;
    m_parity = c.parity;
    m_stopBits = c.stopBits;
    m_flowControl = c.flowControl;
    if (!imported.found)
        return;
    m_interfaceKind = c.kind;
    // For Ethernet the address and the port number show in their fields from here.
    FillInterfaceLists(c.kind);
    UpdateData(false);
}

bool CMainDlg::UpdateData(bool saveAndValidate)
{
    if (!saveAndValidate) {
        for (int i = 0; i < 4; ++i)
            m_radios[i]->setChecked(i == m_interfaceKind);
        m_tcpPortEdit->setText(QString::number(m_tcpPort));
        return true;
    }
    m_interfaceKind = -1;
    for (int i = 0; i < 4; ++i)
        if (m_radios[i]->isChecked())
            m_interfaceKind = i;
    bool ok = false;
    const int port = m_tcpPortEdit->text().trimmed().toInt(&ok);
    if (!ok) {
        ShowMessage(QStringLiteral("Please enter an integer."));
        m_tcpPortEdit->setFocus();
        m_tcpPortEdit->selectAll();
        return false;
    }
    m_tcpPort = port;
    return true;
}

void CMainDlg::ShowMessage(const QString& text, bool information)
{
    m_platform.prompter.MessageBox(this, text, information ? titles::kInformation : titles::kWarning,
                                   information ? MsgIcon::Information : MsgIcon::Warning);
}

void CMainDlg::EnableConnectedButtons(bool enable)
{
    m_selfTestButton->setEnabled(enable);
    m_runManagerButton->setEnabled(enable);
    m_editorButton->setEnabled(enable);
}

void CMainDlg::Disconnect()
{
    EnableConnectedButtons(false);
    m_port.Close();
    m_checkButton->setEnabled(true);
    m_connected = false;
}

void CMainDlg::FillInterfaceLists(InterfaceKind kind)
{
    // Everything off first; each kind enables what it uses.
    m_portList->clear();
    for (QWidget* w : std::initializer_list<QWidget*>{m_baudList, m_dataBitsList, m_parityList, m_stopBitsList,
                                                      m_flowList, m_ipAddress, m_tcpPortEdit})
        w->setEnabled(false);

    switch (kind) {
    case Parallel:
        for (int number = 1; number <= kParallelPortCount; ++number)
            m_portList->addItem(QString::fromStdString(ParallelPortName(number)));
        m_portList->setEnabled(true);
        break;
    case Serial:
        for (int number = 1; number <= kSerialPortCount; ++number)
            m_portList->addItem(QString::fromStdString(SerialPortName(number)));
        m_baudList->clear();
        Fill(m_baudList, choices::kBaudRates);
        m_baudList->setCurrentIndex(3);
        for (QWidget* w : std::initializer_list<QWidget*>{m_baudList, m_dataBitsList, m_parityList, m_stopBitsList,
                                                          m_flowList, m_portList})
            w->setEnabled(true);
        break;
    case Ethernet:
        m_portList->setEnabled(false);
        m_ipAddress->setEnabled(true);
        m_tcpPortEdit->setEnabled(true);
        if (m_portName.isEmpty()) {
            m_ipAddress->SetAddress(kDefaultPrinterAddress);
            m_portName = Dotted(m_ipAddress->Fields());
            m_tcpPort = kDefaultTcpPort;
        }
        m_interfaceKind = Ethernet;
        UpdateData(false);
        break;
    case Usb: {
        std::vector<std::string> notPermitted;
        for (const std::string& entry : FindUsbPrinters(m_platform, m_usbTrialLog, &notPermitted))
            m_portList->addItem(QString::fromStdString(entry));
        if (m_portList->count() == 0) {
            QString text = QString::fromLatin1(messages::kNoUsbPrinter);
            if (const std::string hint = UsbPermissionHint(notPermitted); !hint.empty())
                text += QLatin1Char('\n') + QString::fromStdString(hint);
            ShowMessage(text, true);
            m_interfaceKind = Serial;
            FillInterfaceLists(Serial);
            m_baudList->setCurrentIndex(choices::kDefaultBaudRateIndex);
            m_dataBitsList->setCurrentIndex(0);
            m_parityList->setCurrentIndex(0);
            m_stopBitsList->setCurrentIndex(0);
            m_flowList->setCurrentIndex(0);
        }
        m_portList->setCurrentIndex(0);
        m_portList->setEnabled(true);
        UpdateData(false);
        return;
    }
    }

    // Started with a printer name: show the imported settings again.
    if (m_commandLine.isEmpty())
        return;
    switch (m_interfaceKind) {
    case Usb:
        m_portList->setCurrentIndex(0);
        break;
    case Ethernet: {
        const QStringList parts = m_portName.split('.');
        if (parts.size() >= 4) {
            uint8_t f[4];
            for (int i = 0; i < 4; ++i)
                f[i] = static_cast<uint8_t>(parts[i].toInt() & 0xFF);
            m_ipAddress->SetAddress(f[0], f[1], f[2], f[3]);
            m_tcpPort = m_baudRate;
        }
        break;
    }
    case Parallel:
        SelectPrefix(m_portList, m_portName);
        break;
    case Serial:
        SelectPrefix(m_portList, m_portName);
        SelectPrefix(m_baudList, QString::number(m_baudRate));
        SelectIndex(m_dataBitsList, m_dataBits == 8 ? 0 : 1);
        SelectIndex(m_parityList, m_parity);
        SelectIndex(m_stopBitsList, m_stopBits);
        SelectIndex(m_flowList, m_flowControl);
        break;
    default:
        break;
    }
}

void CMainDlg::OnSerial()
{
    if (m_connected)
        Disconnect();
    m_interfaceKind = Serial;
    m_portName = QStringLiteral("COM1:");
    FillInterfaceLists(Serial);
    m_portList->setCurrentIndex(0);
    m_baudList->setCurrentIndex(3);
    m_dataBitsList->setCurrentIndex(0);
}

void CMainDlg::OnParallel()
{
    if (m_connected)
        Disconnect();
    m_interfaceKind = Parallel;
    m_portName = QStringLiteral("LPT1");
    FillInterfaceLists(Parallel);
    m_portList->setCurrentIndex(0);
}

void CMainDlg::OnUsb()
{
    if (m_connected)
        Disconnect();
    m_interfaceKind = Usb;
    FillInterfaceLists(Usb);
    UpdateData(false);
}

void CMainDlg::OnEthernet()
{
    if (m_connected)
        Disconnect();
    m_interfaceKind = Ethernet;
    FillInterfaceLists(Ethernet);
}

void CMainDlg::OnSettingChanged()
{
    if (m_connected)
        Disconnect();
}

void CMainDlg::ReadPortSettings()
{
    UpdateData(true);
    // With no selection the name is empty, so no link is configured from it.
    if (m_interfaceKind != Ethernet) {
        const int port = SelectedIndex(m_portList);
        m_portName = port >= 0 ? m_portList->itemText(port) : QString();
    }
    // A list without selection keeps the member's previous value.
    if (int i = SelectedIndex(m_baudList); i >= 0)
        m_baudRate = m_baudList->itemText(i).toInt();
    if (int i = SelectedIndex(m_dataBitsList); i >= 0)
        m_dataBits = m_dataBitsList->itemText(i).toInt();
    if (int i = SelectedIndex(m_parityList); i >= 0)
        m_parity = i;
    if (int i = SelectedIndex(m_flowList); i >= 0)
        m_flowControl = i;
    if (int i = SelectedIndex(m_stopBitsList); i >= 0)
        m_stopBits = i;
}

PortSettings CMainDlg::BuildPortSettings()
{
    PortSettings settings;
    if (m_interfaceKind == Ethernet) {
        settings.portName = Dotted(m_ipAddress->Fields()).toStdString();
        settings.tcpPort = m_tcpPort;
        return settings;
    }
    ReadPortSettings();
    settings.portName = m_portName.toStdString();
    settings.baudRate = m_baudRate;
    settings.dataBits = m_dataBits;
    settings.stopBits = m_stopBits;
    settings.parity = m_parity;
    settings.flowControl = m_flowControl;
    settings.timeouts = choices::kSerialTimeouts;
    settings.tcpPort = 0;
    return settings;
}

void CMainDlg::FailConnection(const QString& message)
{
    ShowMessage(message);
    m_port.Close();
    m_connected = false;
}

void CMainDlg::OnCheckCommunication()
{
    if (m_connected)
        return;

    if (!UpdateData(true))
        return;
    const PortSettings settings = BuildPortSettings();
    UpdateData(true);

    // No print queue may hold the port we are about to open.
    if (settings.portName.rfind(kSerialPrefix, 0) == 0 || settings.portName.rfind(kParallelPrefix, 0) == 0)
        RedirectPrinterPorts();

    if (!m_port.Configure(settings)) {
        ShowMessage(QString::fromLatin1(messages::kPortConfigurationError));
        return;
    }

    bool opened = false;
    Identification id;
    {
        // Opening a network printer may take seconds, and so does the conversation.
        ExchangeScope scope(m_platform.clock);
        opened = m_port.Open() != 0;
        if (opened) {
            m_connected = true;
            id = IdentifyPrinter(m_port, m_platform.clock, static_cast<InterfaceKind>(m_interfaceKind));
        }
    }
    if (!opened) {
        // The window's own message first, then what the system said, if it said anything.
        QString text = QString::fromLatin1(messages::kCantOpenPort);
        const std::string reason = m_port.OpenError();
        if (!reason.empty())
            text += QLatin1Char('\n') + QString::fromStdString(reason);
        ShowMessage(text);
        return;
    }

    if (id.result == IdentifyResult::Connected) {
        ShowMessage(QString::fromLatin1(IdentifyMessage(id.result)), true);
        EnableConnectedButtons(true);
        m_checkButton->setEnabled(false);
        return;
    }
    FailConnection(QString::fromLatin1(IdentifyMessage(id.result)));
}

void CMainDlg::OnSelfTest()
{
    m_runManagerButton->setEnabled(false);
    m_editorButton->setEnabled(false);
    {
        ExchangeScope scope(m_platform.clock);
        RunSelfTest(m_port, m_platform.clock);
    }
    m_runManagerButton->setEnabled(true);
    m_editorButton->setEnabled(true);
}

void CMainDlg::OnRunManager()
{
    CStatusDlg dlg(m_platform, this); // opens over the main window
    dlg.SetPort(&m_port, static_cast<InterfaceKind>(m_interfaceKind));
    if (m_platform.prompter.RunModal(dlg) == IDOK)
        done(IDOK); // after a font download the program ends
}

void CMainDlg::OnCommandTestEditor()
{
    CCommandEditorDlg dlg(m_platform);
    dlg.SetPort(&m_port);
    m_platform.prompter.RunModal(dlg);
}

void CMainDlg::OnSysCommand(int id)
{
    if (id == kIdmAboutBox) {
        CAboutDlg about;
        m_platform.prompter.RunModal(about);
    }
}

void CMainDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // Stands in for the system menu, which this platform does not let programs extend.
    QMenu menu(this);
    // The printers window reaches network printers on links of its own: the main window's
    // connection stays as it is.
    QAction* printers = menu.addAction(QStringLiteral("&Printers..."));
    connect(printers, &QAction::triggered, this, [this] {
        CPrintersDlg dlg(m_platform, MakeSystemBackEnds, this);
        m_platform.prompter.RunModal(dlg);
    });
    menu.addSeparator();
    QAction* about = menu.addAction(QStringLiteral("&About TALO..."));
    connect(about, &QAction::triggered, this, [this] { OnSysCommand(kIdmAboutBox); });
    menu.exec(event->globalPos());
}

void CMainDlg::RedirectPrinterPorts()
{
    QStringList problems;
    {
        // The scheduler may take its time: the window keeps painting meanwhile and takes no
        // input, and the whole redirection has one time bound.
        ExchangeScope scope(m_platform.clock);
        problems = m_redirection.Redirect(m_portName);
    }
    if (!problems.isEmpty())
        ShowMessage(QStringLiteral("Print queues on %1 may still hold the port:\n%2")
                        .arg(m_portName, problems.join(QLatin1Char('\n'))));
}
