/*
 * Tests how the main window and the import functions take a printer's port settings from the
 * registry, given the command line the program starts with. The test platform's in-memory registry
 * is filled with a driver key under the maker's software path, or with a system printer's Port
 * value plus the system Ports list and TCP/IP monitor entries. Start then builds a fresh CMainDlg
 * so that its constructor runs the import. The helpers read back which interface radio is checked,
 * what the six setting lists show and which port controls are enabled. Lower-level tests drive
 * CRegistryReader, ApplySerialPortsValue and ImportPrinter directly, and every import test checks
 * that no registry key is left open.
 */
#include "MainDlgFixture.h"

#include "app/CIpAddressCtrl.h"
#include "app/CRegistryReader.h"
#include "app/PrinterImport.h"
#include "app/SerialPortsValue.h"
#include "platform/MemoryRegistry.h"

#include <QRadioButton>

namespace {

const RegRoot HKLM = RegRoot::LocalMachine;
// The driver key that a command line of Custom_KVT-610RX leads to, as the first test confirms
// through ImportKey.
const char* const kRx = "SOFTWARE\\QUELDOR\\KVT-610RX\\ZUX\\Custom";
// Prefix of a system printer's own key: the printer's name is appended, so the trailing backslash
// belongs to the path.
const char* const kPrinters = "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";
// Values named after a port, such as COM3:, hold that port's settings string, such as
// "19200,n,8,1".
const char* const kPorts = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
const char* const kTcpPorts = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";

class ImportTest : public MainDlgTest {
public:
    // Replacing dlg destroys the previous window, so each call imports afresh from the registry as
    // it stands now. Dlg() then returns this window instead of creating one with an empty command
    // line.
    void Start(const QString& commandLine) { dlg = std::make_unique<CMainDlg>(tp.platform, commandLine); }
    void Printer(const std::string& name, const std::string& port)
    {
        // The port is stored with its trailing colon, as the system keeps it; the import drops the
        // colon, so COM3: shows as COM3.
        tp.registry.SetString(HKLM, kPrinters + name, "Port", port);
    }
    // Index of the checked radio among the four ids counted from kSerialId. The tests compare the
    // result with Serial, Parallel and Ethernet, so those kinds equal these offsets. Gives -1 when
    // no radio is checked.
    int Checked()
    {
        for (int i = 0; i < 4; ++i)
            if (Button(CMainDlg::kSerialId + i)->isChecked())
                return i;
        return -1;
    }
    // Port, baud, data bits, parity, stop bits, flow, as the lists show them.
    QStringList SerialShown()
    {
        QStringList shown;
        for (int id : kSettingLists)
            shown << List(id)->currentText();
        return shown;
    }
    // Which of the port list, baud rate, IP address and TCP port are enabled, always in that
    // order, so an expectation can be written as a plain id list.
    std::vector<int> Enabled()
    {
        std::vector<int> on;
        for (int id : {CMainDlg::kPortId, CMainDlg::kBaudRateId, CMainDlg::kIpAddressId, CMainDlg::kTcpPortId})
            if (Ctl(id)->isEnabled())
                on.push_back(id);
        return on;
    }
};

} // namespace

TEST_F(ImportTest, TheMakerDriversSettingsForItsOwnName)
{
    // The DWORD values are list indexes: Parity 2 shows as Even, StopBits 0 as "1", FlowControl 1
    // as Xon/Xoff, while BaudRate and DataBits are the numbers themselves.
    tp.registry.SetString(HKLM, kRx, "Port", "COM2");
    tp.registry.SetDword(HKLM, kRx, "BaudRate", 38400);
    tp.registry.SetDword(HKLM, kRx, "DataBits", 7);
    tp.registry.SetDword(HKLM, kRx, "Parity", 2);
    tp.registry.SetDword(HKLM, kRx, "StopBits", 0);
    tp.registry.SetDword(HKLM, kRx, "FlowControl", 1);
    Start("Custom_KVT-610RX");
    EXPECT_EQ(Dlg().ImportKey(), kRx);
    EXPECT_EQ(Checked(), Serial);
    EXPECT_EQ(SerialShown(), (QStringList{"COM2", "38400", "7", "Even", "1", "Xon/Xoff"}));
    EXPECT_EQ(tp.registry.openKeys, 0);
    EXPECT_TRUE(tp.prompter.messages.empty());

    // A radio click shows the imported choices again, before the radio's own.
    Click(CMainDlg::kParallelId);
    // Data bits now read 8 rather than the imported 7, because the SERIAL radio applies its own
    // data-bits choice after the imported values. Parity and flow keep the imported Even and
    // Xon/Xoff.
    Click(CMainDlg::kSerialId);
    EXPECT_EQ((QStringList{List(CMainDlg::kDataBitsId)->currentText(), List(CMainDlg::kParityId)->currentText(),
                           List(CMainDlg::kFlowControlId)->currentText()}),
              (QStringList{"8", "Even", "Xon/Xoff"}));
}

TEST_F(ImportTest, TheMakerDriversNetworkAndOtherPorts)
{
    const std::string k610 = "SOFTWARE\\QUELDOR\\KVT-610turboX\\ZUX\\Custom";
    const std::string k612 = "SOFTWARE\\QUELDOR\\KVT-612turboX\\ZUX\\Custom";
    // Port NET selects Ethernet; the address and TCP port then come from TcpIp and TcpPort in the
    // same key.
    tp.registry.SetString(HKLM, k610, "Port", "NET");
    tp.registry.SetString(HKLM, k610, "TcpIp", "10.0.0.7");
    tp.registry.SetDword(HKLM, k610, "TcpPort", 9101);
    Start("Custom_KVT-610turboX");
    EXPECT_EQ(Checked(), Ethernet);
    EXPECT_EQ(qobject_cast<CIpAddressCtrl*>(Ctl(CMainDlg::kIpAddressId))->Address(), (10u << 24) | 7u);
    EXPECT_EQ(qobject_cast<QLineEdit*>(Ctl(CMainDlg::kTcpPortId))->text(), "9101");
    EXPECT_EQ(Enabled(), (std::vector<int>{CMainDlg::kIpAddressId, CMainDlg::kTcpPortId}));

    // A port of another kind (a file) imports nothing: the start-up choices stay.
    tp.registry.SetString(HKLM, k612, "Port", "FILE:");
    // Even a baud rate stored beside the file port is not taken.
    tp.registry.SetDword(HKLM, k612, "BaudRate", 38400);
    Start("Custom_KVT-612turboX");
    // These are exactly the window's start-up choices, so the import changed nothing.
    EXPECT_EQ(Checked(), Serial);
    EXPECT_EQ(SerialShown(), (QStringList{"COM1", "9600", "8", "None", "1", "Hardware"}));
}

TEST_F(ImportTest, SystemPrintersOnEachKindOfPort)
{
    // One printer on each port kind: a COM port with an entry in the Ports list, an IP_ port with
    // a TCP/IP monitor key, and an LPT port.
    Printer("Receipt", "COM3:");
    tp.registry.SetString(HKLM, kPorts, "COM3:", "19200,n,8,1");
    Printer("Network", "IP_10.0.0.5");
    // The network printer's TCP port comes from the monitor's key for its port name, not from the
    // printer's own key.
    tp.registry.SetDword(HKLM, std::string(kTcpPorts) + "IP_10.0.0.5", "PortNumber", 9100);
    Printer("Office", "LPT2:");

    Start("Receipt");
    EXPECT_EQ(Dlg().ImportKey(), QString(kPrinters) + "Receipt");
    EXPECT_EQ(Checked(), Serial);
    // The settings string has four fields, so flow becomes index 2, shown as None; data bits 8 and
    // stop bits 1 come from the string too.
    EXPECT_EQ(SerialShown(), (QStringList{"COM3", "19200", "8", "None", "1", "None"}));

    Start("Network");
    EXPECT_EQ(Checked(), Ethernet);
    EXPECT_EQ(qobject_cast<CIpAddressCtrl*>(Ctl(CMainDlg::kIpAddressId))->Address(), (10u << 24) | 5u);
    EXPECT_EQ(qobject_cast<QLineEdit*>(Ctl(CMainDlg::kTcpPortId))->text(), "9100");
    EXPECT_EQ(Enabled(), (std::vector<int>{CMainDlg::kIpAddressId, CMainDlg::kTcpPortId}));

    Start("Office");
    // A parallel port enables only the port list, and the colon of LPT2: is dropped.
    EXPECT_EQ(Checked(), Parallel);
    EXPECT_EQ(List(CMainDlg::kPortId)->currentText(), "LPT2");
    EXPECT_EQ(Enabled(), (std::vector<int>{CMainDlg::kPortId}));
    EXPECT_EQ(tp.registry.openKeys, 0);
    EXPECT_TRUE(tp.prompter.messages.empty());
}

TEST_F(ImportTest, TheCommandLineIsTakenWholeAndWithItsCase)
{
    // The driver key exists only in this exact case, so a differently cased name must not reach it
    // and falls through to the system printers instead.
    tp.registry.SetString(HKLM, kRx, "Port", "COM2");
    Printer("custom_kvt-610rx", "LPT3:");
    Printer("Receipt Printer \"A\"", "LPT2:");

    Start("custom_KVT-610RX"); // another case: a system printer's name (names fold, as the system's do)
    // ImportKey keeps the command line's own spelling, not the spelling of the stored printer key.
    EXPECT_EQ(Dlg().ImportKey(), QString(kPrinters) + "custom_KVT-610RX");
    EXPECT_EQ(Checked(), Parallel);
    EXPECT_EQ(List(CMainDlg::kPortId)->currentText(), "LPT3");

    Start("   Receipt Printer \"A\""); // leading blanks go; inner blanks and quotes stay
    // The quotes belong to the printer's name, so they are part of the key that is looked up.
    EXPECT_EQ(Dlg().ImportKey(), QString(kPrinters) + "Receipt Printer \"A\"");
    EXPECT_EQ(List(CMainDlg::kPortId)->currentText(), "LPT2");
}

TEST_F(ImportTest, MissingKeysAndValuesImportNothing)
{
    // A missing printer, a printer without a port, a driver key without a port.
    tp.registry.CreateKey(HKLM, std::string(kPrinters) + "NoPort");
    tp.registry.CreateKey(HKLM, kRx);
    for (const char* name : {"Nobody", "NoPort", "Custom_KVT-610RX"}) {
        SCOPED_TRACE(name);
        Start(name);
        EXPECT_EQ(Checked(), Serial);
        EXPECT_EQ(SerialShown(), (QStringList{"COM1", "9600", "8", "None", "1", "Hardware"}));
        // No port name is taken either, so nothing is set up for a link.
        EXPECT_EQ(Dlg().PortName(), "");
    }

    // A serial printer whose port has no settings: the port is taken, the numbers stay.
    Printer("Bare", "COM4:");
    Start("Bare");
    EXPECT_EQ(SerialShown(), (QStringList{"COM4", "9600", "8", "None", "1", "Hardware"}));
    // A string where a number belongs is not read.
    tp.registry.SetString(HKLM, kRx, "Port", "COM2");
    // A BaudRate stored as a string is skipped, so 9600 stays, while the DWORD Parity of 1 still
    // shows as Odd: each value is read and applied on its own.
    tp.registry.SetString(HKLM, kRx, "BaudRate", "38400");
    tp.registry.SetDword(HKLM, kRx, "Parity", 1);
    Start("Custom_KVT-610RX");
    EXPECT_EQ(SerialShown(), (QStringList{"COM2", "9600", "8", "Odd", "1", "Hardware"}));
    EXPECT_TRUE(tp.prompter.messages.empty());
    EXPECT_EQ(tp.registry.openKeys, 0);
}

// Strings are read from REG_SZ, REG_EXPAND_SZ (left unexpanded, so %X% stays) and REG_MULTI_SZ
// (first string only), with or without a closing zero. Numbers are read from DWORD data of at
// least four bytes. A failed read returns 0 and leaves the output untouched.
TEST(RegistryReader, AcceptedTypesAndUnchangedOutputOnFailure)
{
    MemoryRegistry r;
    const char* key = "K";
    r.SetValue(HKLM, key, "sz", kRegSz, {'a', 'b', 0});
    r.SetValue(HKLM, key, "expand", kRegExpandSz, {'%', 'X', '%', 0});
    r.SetValue(HKLM, key, "multi", kRegMultiSz, {'o', 'n', 'e', 0, 't', 'w', 'o', 0, 0});
    r.SetValue(HKLM, key, "noZero", kRegSz, {'a', 'b', 'c'});
    r.SetValue(HKLM, key, "empty", kRegSz, {});
    r.SetValue(HKLM, key, "binary", kRegBinary, {'a', 0});
    // Little-endian bytes 0x80, 0x25 make 0x2580, which is 9600.
    r.SetValue(HKLM, key, "dword", kRegDword, {0x80, 0x25, 0, 0});
    r.SetValue(HKLM, key, "big", kRegDwordBigEndian, {0, 0, 0x25, 0x80});
    // Two bytes are too few for a DWORD, so this read fails.
    r.SetValue(HKLM, key, "short", kRegDword, {0x80, 0x25});
    // Eight bytes: only the first four are read, giving 1.
    r.SetValue(HKLM, key, "long", kRegDword, {1, 0, 0, 0, 9, 9, 9, 9});
    CRegistryReader reader(r, HKLM);

    const struct {
        const char* name;
        int ok;
        QString text;
    } strings[] = {{"sz", 1, "ab"},  {"expand", 1, "%X%"},    {"multi", 1, "one"},    {"noZero", 1, "abc"},
                   {"empty", 1, ""}, {"binary", 0, "before"}, {"dword", 0, "before"}, {"missing", 0, "before"}};
    for (const auto& c : strings) {
        QString out = "before";
        EXPECT_EQ(reader.ReadString(key, c.name, out), c.ok) << c.name;
        EXPECT_EQ(out, c.text) << c.name;
    }
    const struct {
        const char* name;
        int ok;
        int value;
    } numbers[] = {{"dword", 1, 9600}, {"big", 1, int(0x80250000u)}, {"long", 1, 1}, {"short", 0, -7}, {"sz", 0, -7},
                   {"missing", 0, -7}};
    for (const auto& c : numbers) {
        int out = -7;
        EXPECT_EQ(reader.ReadDword(key, c.name, out), c.ok) << c.name;
        EXPECT_EQ(out, c.value) << c.name;
    }
    int out = -7;
    // A key that cannot be opened fails the same way and still leaves no key open.
    EXPECT_EQ(reader.ReadDword("NoSuchKey", "dword", out), 0);
    EXPECT_EQ(out, -7);
    EXPECT_EQ(r.openKeys, 0);
}

TEST(SerialPortsValue, FieldsAreTakenOneByOne)
{
    // Values of 1 and 9 come out of no parsed field, so any field the parser leaves alone shows up
    // plainly.
    const SerialPortFields start{1, 9, 9, 9, 9};
    const struct {
        // Parity letters n, o, e, m, s map to 0 to 4 and ignore case and blanks. Stop bits 1, 1.5,
        // 2 map to 0, 1, 2. Flow x gives 1 and p gives 0, and a fourth field with no fifth gives
        // 2. A field that does not parse leaves its value as it was.
        const char* value;
        SerialPortFields expected; // baud, parity, data bits, stop bits, flow
    } cases[] = {
        {"9600,n,8,1", {9600, 0, 8, 0, 2}},
        {"115200,e,7,1.5,x", {115200, 2, 7, 1, 1}},
        {"4800,o,7,2,p", {4800, 1, 7, 2, 0}},
        {"2400,m,8,1,x", {2400, 3, 8, 0, 1}},
        {"19200, S ,8 ,1 ", {19200, 4, 8, 0, 2}},
        {"", start},
        {"9600", {9600, 9, 9, 9, 9}}, // too short to say anything of the flow
        {"9600,n,8", {9600, 0, 8, 9, 9}},
        {"abc,n,8,1", {1, 0, 8, 0, 2}},                  // no number: the baud rate stays
        {"9600,q,88,3,z", {9600, 9, 9, 9, 9}},           // unknown letters and forms change nothing
        {"9600,n,8,1,", {9600, 0, 8, 0, 9}},             // an empty fifth field is no known flow
        {"9600,n,8,1,x,extra,more", {9600, 0, 8, 0, 1}}, // later fields are not looked at
        {"1234567890,n,8,1", {1, 0, 8, 0, 2}},           // too long to be a rate
        {"zzzzzzzzz,n,8,1", {1, 0, 8, 0, 2}},            // letters are never counted as digits
        {"99999999z,n,8,1", {1, 0, 8, 0, 2}},
        {",,,,", start},
    };
    for (const auto& c : cases) {
        SerialPortFields f = start;
        // The fields are parsed into a copy of start, so each case begins from the same values.
        ApplySerialPortsValue(c.value, f);
        EXPECT_EQ((std::vector<int>{f.baudRate, f.parity, f.dataBits, f.stopBits, f.flowControl}),
                  (std::vector<int>{c.expected.baudRate, c.expected.parity, c.expected.dataBits, c.expected.stopBits,
                                    c.expected.flowControl}))
            << '"' << c.value << '"';
    }
}

// The import on its own: what it found comes back as a record over the values it started from.
TEST(PrinterImport, GivesThePortChoiceOverTheStartingValues)
{
    // A TestPlatform with no window: ImportPrinter needs only the platform, the command line and a
    // starting choice.
    TestPlatform tp;
    tp.registry.SetString(HKLM, kRx, "Port", "LPT2");
    tp.registry.SetDword(HKLM, kRx, "DataBits", 7);
    const std::string k610 = "SOFTWARE\\QUELDOR\\KVT-610turboX\\ZUX\\Custom";
    tp.registry.SetString(HKLM, k610, "Port", "NET");
    tp.registry.SetString(HKLM, k610, "TcpIp", "10.0.0.7");
    tp.registry.SetDword(HKLM, k610, "TcpPort", 9101);
    tp.registry.SetString(HKLM, std::string(kPrinters) + "Office", "Port", "FILE:");
    // The starting choice: Serial, no port name, 9600 baud and 8 data bits, then the parity, stop
    // bits and flow the loop checks stay the same.
    const PortChoice start{Serial, "", 9600, 8, 1, 2, 2, std::nullopt};

    const struct {
        const char* commandLine;
        QString key;
        bool found;
        InterfaceKind kind;
        QString portName;
        int dataBits;
        std::optional<int> tcpPort;
    } cases[] = {
        {"Custom_KVT-610RX", kRx, true, Parallel, "LPT2", 7, std::nullopt},
        // The network printer's port has a field of its own: the bit rate stays.
        {"Custom_KVT-610turboX", QString::fromStdString(k610), true, Ethernet, "10.0.0.7", 8, 9101},
        {"Office", QString(kPrinters) + "Office", false, Serial, "FILE:", 8, std::nullopt}, // a file: nothing more
        {"Nobody", QString(kPrinters) + "Nobody", false, Serial, "", 8, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        // key is always formed, even when nothing is found. found stays false for a file port, but
        // portName still holds the raw FILE: and the kind stays Serial.
        const PrinterImport imported = ImportPrinter(tp.platform, c.commandLine, start);
        EXPECT_EQ(imported.key, c.key);
        EXPECT_EQ(imported.found, c.found);
        EXPECT_EQ(imported.choice.kind, c.kind);
        EXPECT_EQ(imported.choice.portName, c.portName);
        EXPECT_EQ(imported.choice.dataBits, c.dataBits);
        EXPECT_EQ(imported.choice.tcpPort, c.tcpPort);
        // Values the registry does not hold stay as they started.
        EXPECT_EQ((std::vector<int>{imported.choice.baudRate, imported.choice.parity, imported.choice.stopBits,
                                    imported.choice.flowControl}),
                  (std::vector<int>{9600, 1, 2, 2}));
    }
    EXPECT_EQ(tp.registry.openKeys, 0);
}
