// The adapter walk over a simulated machine: what each device's registry
// values turn into, which devices are dropped, the cap of ten, the ordering
// of the first two entries and the memory loop. Every walk is also checked
// for closing each key it opened exactly once and releasing the device set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/discovery/EnumVgaAdapters.h"
#include "tests/unit/discovery_support.h"
#include "sim/SimMachine.h"

namespace kx {
namespace {

using test::Slot;
using test::ZeroFrom;

constexpr uint32_t kMiB = 1048576u;
constexpr uint32_t kNotSupported = ILLUM_ERR_NOT_SUPPORTED;
const std::u16string kClassPrefix = u"SYSTEM\\CurrentControlSet\\Control\\Class\\";
const std::u16string kEnumPrefix = u"SYSTEM\\CurrentControlSet\\Enum\\";

std::u16string U(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// An NVIDIA instance ID whose subsystem device ID tells boards apart.
std::u16string NvId(unsigned subsysDevice, unsigned instance = 0x0008) {
    char text[96];
    std::snprintf(text, sizeof text, "PCI\\VEN_10DE&DEV_2204&SUBSYS_%04X1462&REV_A1\\4&1A6F5C8B&0&%04X", subsysDevice,
                  instance);
    return U(text);
}

std::u16string DriverFor(uint32_t n) {
    char text[64];
    std::snprintf(text, sizeof text, "{4d36e968-e325-11ce-bfc1-08002be10318}\\%04u", n);
    return U(text);
}

class Walk : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_TRUE(test::EveryKeyClosedOnce(m_machine));
        const sim::MachineTrace& t = m_machine.Trace();
        for (const std::string& misuse : t.misuse) ADD_FAILURE() << "platform misuse: " << misuse;
        EXPECT_EQ(t.setReleases, t.setOpenCalls) << "one release per opened set";
    }

    // Walks with a record full of junk, so that clearing is proven too.
    uint32_t Run() {
        std::memset(&m_info, 0xCD, sizeof m_info);
        return EnumVgaAdapters(&m_info, m_machine);
    }

    // A complete board: description, location, driver key with date and
    // version, and its video controller.
    sim::DisplayRef AddBoard(const std::u16string& id, uint32_t bus, std::u16string_view desc,
                             uint32_t ramBytes = 8 * kMiB) {
        sim::DisplayRef d = m_machine.AddDisplay(id);
        d.Desc(desc).Bus(bus).Driver(DriverFor(m_machine.DisplayCount() - 1))
            .DriverDate(u"9-28-2023")
            .DriverVersion(u"31.0.15.3758");
        m_machine.AddController(id, ramBytes);
        return d;
    }

    std::vector<uint8_t> Buses() const {
        std::vector<uint8_t> buses;
        for (int32_t j = 0; j < m_info.adapterCount; ++j) buses.push_back(m_info.pciLocation[j].bus);
        return buses;
    }

    bool ClassKeyTried() const {
        for (const std::u16string& p : m_machine.Trace().pathsOpened)
            if (p.starts_with(kClassPrefix)) return true;
        return false;
    }

    // Entry j holds nothing at all.
    void ExpectEntryEmpty(int32_t j) const {
        SCOPED_TRACE("entry " + std::to_string(j));
        EXPECT_EQ(m_info.vendorKind[j], 0);
        EXPECT_EQ(m_info.videoMemoryMB[j], 0u);
        EXPECT_EQ(m_info.vendorId[j] | m_info.deviceId[j] | m_info.subsysDeviceId[j] | m_info.subsysVendorId[j], 0);
        EXPECT_TRUE(ZeroFrom(m_info.description[j], 0));
        EXPECT_TRUE(ZeroFrom(m_info.driverDate[j], 0));
        EXPECT_TRUE(ZeroFrom(m_info.driverVersion[j], 0));
        EXPECT_EQ(m_info.pciLocation[j].bus | m_info.pciLocation[j].device | m_info.pciLocation[j].function, 0);
    }

    sim::Machine m_machine;
    ILLUM_VGA_INFO m_info;
};

// ---- One adapter, every field ----------------------------------------------------

TEST_F(Walk, FillsEveryFieldOfAnAdapter) {
    const std::u16string id = u"PCI\\VEN_10DE&DEV_2204&SUBSYS_38801462&REV_A1\\4&1A6F5C8B&0&0019";
    m_machine.AddDisplay(id)
        .Desc(u"@oem12.inf,%nvidia_dev.2204%;  NVIDIA GeForce RTX 3090\t")
        .Bus(3, 2, 1)
        .Driver(u"{4d36e968-e325-11ce-bfc1-08002be10318}\\0001")
        .DriverDate(u" 9-28-2023 ")
        .DriverVersion(u"\t31.0.15.3758");
    m_machine.AddController(id, 4293918720u);

    EXPECT_EQ(Run(), ILLUM_OK);
    EXPECT_EQ(m_info.adapterCount, 1);
    EXPECT_EQ(m_info.vendorKind[0], VENDOR_NVIDIA);
    EXPECT_EQ(m_info.vendorId[0], 0x10DE);
    EXPECT_EQ(m_info.deviceId[0], 0x2204);
    EXPECT_EQ(m_info.subsysDeviceId[0], 0x3880);
    EXPECT_EQ(m_info.subsysVendorId[0], 0x1462);
    EXPECT_EQ(Slot(m_info.description[0]), u"NVIDIA GeForce RTX 3090");
    EXPECT_EQ(Slot(m_info.driverDate[0]), u"9-28-2023");
    EXPECT_EQ(Slot(m_info.driverVersion[0]), u"31.0.15.3758");
    EXPECT_EQ(m_info.pciLocation[0].bus, 3);
    EXPECT_EQ(m_info.pciLocation[0].device, 2);
    EXPECT_EQ(m_info.pciLocation[0].function, 1);
    EXPECT_EQ(m_info.videoMemoryMB[0], 4096u);
    for (int32_t j = 1; j < ILLUM_MAX_ADAPTERS; ++j) ExpectEntryEmpty(j);
    EXPECT_EQ(m_info.reserved[0] | m_info.reserved[1], 0);

    const sim::MachineTrace& t = m_machine.Trace();
    EXPECT_EQ(t.pathsOpened, (std::vector<std::u16string>{
                                 kEnumPrefix + id, kClassPrefix + u"{4d36e968-e325-11ce-bfc1-08002be10318}\\0001"}));
    std::vector<std::u16string> names;
    for (const sim::ValueRead& r : t.valueReads) {
        names.push_back(r.name);
        EXPECT_EQ(r.sizeGiven, 1024u) << "reading " << testing::PrintToString(r.name);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"DeviceDesc", u"LocationInformation", u"Driver", u"DriverDate",
                                                  u"DriverVersion"}));
    EXPECT_EQ(t.fetchCalls, 1u);
}

TEST_F(Walk, VendorKindFollowsTheVendorId) {
    AddBoard(u"PCI\\VEN_1002&DEV_699F&SUBSYS_E3451DA2&REV_C7\\4&2A1F3B7C&0&0008", 1, u"Radeon RX 550 Series");
    AddBoard(NvId(0x3880), 3, u"NVIDIA GeForce RTX 3090");
    AddBoard(u"PCI\\VEN_8086&DEV_56A0&SUBSYS_10208086&REV_08\\6&1D0F3A2&0&00080008", 4, u"Intel(R) Arc(TM) A770");
    EXPECT_EQ(Run(), ILLUM_OK);
    ASSERT_EQ(m_info.adapterCount, 3);
    EXPECT_EQ(m_info.vendorKind[0], VENDOR_AMD);
    EXPECT_EQ(m_info.vendorKind[1], VENDOR_NVIDIA);
    EXPECT_EQ(m_info.vendorKind[2], 0);
    EXPECT_EQ(m_info.vendorId[2], 0x8086);  // another vendor keeps its IDs
    EXPECT_EQ(m_info.deviceId[2], 0x56A0);
    EXPECT_EQ(Slot(m_info.description[2]), u"Intel(R) Arc(TM) A770");
    EXPECT_EQ(m_info.videoMemoryMB[2], 8u);
}

// ---- Nothing to store ----------------------------------------------------------

TEST_F(Walk, NoDisplayDevicesIsSuccessWithoutAQuery) {
    EXPECT_EQ(Run(), ILLUM_OK);
    EXPECT_EQ(m_info.adapterCount, 0);
    for (int32_t j = 0; j < ILLUM_MAX_ADAPTERS; ++j) ExpectEntryEmpty(j);
    EXPECT_EQ(m_machine.Trace().fetchCalls, 0u);
    EXPECT_EQ(m_machine.Trace().positionsSelected, std::vector<uint32_t>{0});
}

TEST_F(Walk, DevicesOnBusZeroOnlyIsSuccessWithoutAQuery) {
    AddBoard(NvId(1), 0, u"Bus zero");
    AddBoard(NvId(2), 0, u"Bus zero too").Location(u"PCI bus 3, device 0, function 0");  // no parentheses
    EXPECT_EQ(Run(), ILLUM_OK);
    EXPECT_EQ(m_info.adapterCount, 0);
    EXPECT_EQ(m_machine.Trace().fetchCalls, 0u);
    EXPECT_EQ(m_machine.Trace().positionsSelected, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_FALSE(ClassKeyTried());
}

TEST_F(Walk, DeviceSetRefusedReturnsTheLastErrorWithAClearRecord) {
    for (const uint32_t error : {13u, 0x57u}) {
        sim::Machine fresh;
        fresh.AddDisplay(NvId(1)).Bus(3);
        fresh.FailDeviceSet(error);
        std::memset(&m_info, 0xCD, sizeof m_info);
        EXPECT_EQ(EnumVgaAdapters(&m_info, fresh), error);
        const ILLUM_VGA_INFO zero{};
        EXPECT_EQ(std::memcmp(&m_info, &zero, sizeof zero), 0);
        EXPECT_EQ(fresh.Trace().setReleases, 0u);
        EXPECT_TRUE(fresh.Trace().positionsSelected.empty());
        EXPECT_TRUE(fresh.Trace().pathsOpened.empty());
    }
}

TEST_F(Walk, NullRecordTouchesNothing) {
    AddBoard(NvId(1), 3, u"Board");
    EXPECT_EQ(EnumVgaAdapters(nullptr, m_machine), ILLUM_ERR_NULL_POINTER);
    EXPECT_EQ(m_machine.Trace().setOpenCalls, 0u);
}

// ---- Dropped devices -----------------------------------------------------------------

struct DropCase {
    const char* name;
    std::function<void(sim::DisplayRef&)> fault;
    bool keyTried;  // the device key was asked for
};

class WalkDrops : public Walk, public ::testing::WithParamInterface<DropCase> {};

// The faulty device comes first; the good one after it must land in entry 0
// as if the faulty one had never been there.
TEST_P(WalkDrops, DeviceIsSkippedAndTheNextOneTakesItsEntry) {
    const std::u16string dropped = NvId(0x1111);
    sim::DisplayRef bad = AddBoard(dropped, 2, u"Dropped");
    GetParam().fault(bad);
    AddBoard(NvId(0x2222), 4, u"Kept");

    EXPECT_EQ(Run(), ILLUM_OK);
    ASSERT_EQ(m_info.adapterCount, 1);
    EXPECT_EQ(Slot(m_info.description[0]), u"Kept");
    EXPECT_TRUE(ZeroFrom(m_info.description[0], 4));
    EXPECT_EQ(m_info.pciLocation[0].bus, 4);
    EXPECT_EQ(m_info.subsysDeviceId[0], 0x2222);
    EXPECT_EQ(m_info.videoMemoryMB[0], 8u);
    EXPECT_EQ(m_machine.Trace().fetchCalls, 1u);

    const auto& paths = m_machine.Trace().pathsOpened;
    const bool tried = std::find(paths.begin(), paths.end(), kEnumPrefix + dropped) != paths.end();
    EXPECT_EQ(tried, GetParam().keyTried);
    // The dropped device's driver key is never looked at.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), kClassPrefix + DriverFor(0)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WalkDrops,
    ::testing::Values(
        DropCase{"InstanceIdUnreadable", [](sim::DisplayRef& d) { d.InstanceIdUnreadable(); }, false},
        DropCase{"KeyCannotBeOpened", [](sim::DisplayRef& d) { d.KeyCannotOpen(); }, true},
        DropCase{"KeyMissing", [](sim::DisplayRef& d) { d.WithoutKey(); }, true},
        DropCase{"LocationAbsent", [](sim::DisplayRef& d) { d.Without(u"LocationInformation"); }, true},
        DropCase{"BusZero", [](sim::DisplayRef& d) { d.Bus(0, 1, 1); }, true},
        DropCase{"LocationWithoutParentheses",
                 [](sim::DisplayRef& d) { d.Location(u"PCI bus 2, device 0, function 0"); }, true},
        DropCase{"LocationReadFails",
                 [](sim::DisplayRef& d) { d.DeviceKey().ValueReadFails(u"LocationInformation", 5); }, true},
        DropCase{"LocationLongerThan1024Bytes",
                 [](sim::DisplayRef& d) { d.Location(std::u16string(505, u'x') + u"(2,0,0)"); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Walk, InstanceIdThatDoesNotFitIsSkipped) {
    const std::u16string head = NvId(0x1111);
    AddBoard(head + std::u16string(260 - head.size(), u'A'), 2, u"Too long");  // 260 units + terminator
    AddBoard(head + std::u16string(259 - head.size(), u'B'), 5, u"Just fits");  // 259 units
    EXPECT_EQ(Run(), ILLUM_OK);
    ASSERT_EQ(m_info.adapterCount, 1);
    EXPECT_EQ(Slot(m_info.description[0]), u"Just fits");
    EXPECT_EQ(m_machine.Trace().pathsOpened.front(), kEnumPrefix + head + std::u16string(259 - head.size(), u'B'));
}

TEST_F(Walk, DroppedDeviceLeavesItsDescriptionForANextAdapterWithoutOne) {
    AddBoard(NvId(1), 2, u"@oem1.inf,%x%;Dropped board with a long name").Without(u"LocationInformation");
    AddBoard(NvId(2), 4, u"unused").Without(u"DeviceDesc");
    EXPECT_EQ(Run(), ILLUM_OK);
    ASSERT_EQ(m_info.adapterCount, 1);
    EXPECT_EQ(Slot(m_info.description[0]), u"Dropped board with a long name");
    EXPECT_EQ(m_info.pciLocation[0].bus, 4);
    EXPECT_EQ(m_info.subsysDeviceId[0], 2);
}

TEST_F(Walk, ShorterDescriptionOverALeftoverLeavesNoTail) {
    AddBoard(NvId(1), 0, u"Dropped board with a long name");
    AddBoard(NvId(2), 4, u"Kept");
    EXPECT_EQ(Run(), ILLUM_OK);
    ASSERT_EQ(m_info.adapterCount, 1);
    EXPECT_EQ(Slot(m_info.description[0]), u"Kept");
    EXPECT_TRUE(ZeroFrom(m_info.description[0], 4));
}

TEST_F(Walk, InstanceIdWithoutIdsIsStoredAndItsMemoryIsNotFound) {
    m_machine.AddDisplay(u"ROOT\\BASICDISPLAY\\0000")
        .Desc(u"Microsoft Basic Display Adapter")
        .Location(u"(2,0,0)");
    m_machine.AddController(u"ROOT\\BASICDISPLAY\\0000", 16 * kMiB);
    EXPECT_EQ(Run(), kNotSupported);
    ASSERT_EQ(m_info.adapterCount, 1);
    EXPECT_EQ(m_info.vendorKind[0], 0);
    EXPECT_EQ(m_info.vendorId[0] | m_info.deviceId[0] | m_info.subsysDeviceId[0] | m_info.subsysVendorId[0], 0);
    EXPECT_EQ(Slot(m_info.description[0]), u"Microsoft Basic Display Adapter");
    EXPECT_EQ(m_info.pciLocation[0].bus, 2);
    EXPECT_EQ(m_info.videoMemoryMB[0], 0u);
    EXPECT_EQ(m_machine.Trace().fetchCalls, 1u);
}

// ---- Driver key -------------------------------------------------------------------

struct DriverCase {
    const char* name;
    std::function<void(sim::DisplayRef&)> change;
    std::u16string expectDate, expectVersion;
    bool classKeyTried;
};

class WalkDriver : public Walk, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(WalkDriver, DriverTextsOrEmptySlotsAndTheAdapterIsStored) {
    const DriverCase& c = GetParam();
    sim::DisplayRef d = AddBoard(NvId(0x3880), 3, u"Board");
    c.change(d);
    EXPECT_EQ(Run(), ILLUM_OK);
    ASSERT_EQ(m_info.adapterCount, 1);
    EXPECT_EQ(Slot(m_info.driverDate[0]), c.expectDate);
    EXPECT_EQ(Slot(m_info.driverVersion[0]), c.expectVersion);
    EXPECT_TRUE(ZeroFrom(m_info.driverDate[0], c.expectDate.size()));
    EXPECT_TRUE(ZeroFrom(m_info.driverVersion[0], c.expectVersion.size()));
    EXPECT_EQ(ClassKeyTried(), c.classKeyTried);
    EXPECT_EQ(m_info.videoMemoryMB[0], 8u);
}

std::u16string DriverOfUnits(size_t units) {
    const std::u16string head = u"{4d36e968-e325-11ce-bfc1-08002be10318}\\";
    return head + std::u16string(units - head.size(), u'7');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WalkDriver,
    ::testing::Values(
        DriverCase{"Complete", [](sim::DisplayRef&) {}, u"9-28-2023", u"31.0.15.3758", true},
        DriverCase{"DriverAbsent", [](sim::DisplayRef& d) { d.Without(u"Driver"); }, u"", u"", false},
        DriverCase{"DriverReadFails", [](sim::DisplayRef& d) { d.DeviceKey().ValueReadFails(u"Driver", 5); }, u"",
                   u"", false},
        DriverCase{"DriverKeyCannotBeOpened", [](sim::DisplayRef& d) { d.DriverKeyCannotOpen(); }, u"", u"", true},
        DriverCase{"DriverKeyMissing", [](sim::DisplayRef& d) { d.Value(u"Driver", u"{nowhere}\\0009"); }, u"", u"",
                   true},
        DriverCase{"DateAbsent", [](sim::DisplayRef& d) { d.DriverKey().Without(u"DriverDate"); }, u"",
                   u"31.0.15.3758", true},
        DriverCase{"VersionAbsent", [](sim::DisplayRef& d) { d.DriverKey().Without(u"DriverVersion"); },
                   u"9-28-2023", u"", true},
        DriverCase{"BlanksOnlyStay", [](sim::DisplayRef& d) { d.DriverDate(u"  \t"); }, u"  \t", u"31.0.15.3758",
                   true},
        DriverCase{"LongestDriverTextThatFits",
                   [](sim::DisplayRef& d) { d.Driver(DriverOfUnits(259)).DriverDate(u"1-1-2024").DriverVersion(u"1.0"); },
                   u"1-1-2024", u"1.0", true},
        DriverCase{"DriverTextTooLongForAKeyPath",
                   [](sim::DisplayRef& d) { d.Driver(DriverOfUnits(260)).DriverDate(u"1-1-2024").DriverVersion(u"1.0"); },
                   u"", u"", false},
        DriverCase{"HugeDriverText", [](sim::DisplayRef& d) { d.UnterminatedValue(u"Driver", std::u16string(512, u'D')); },
                   u"", u"", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Value forms and slot limits ------------------------------------------------------

struct FormCase {
    const char* name;
    sim::Bytes deviceDesc;   // raw bytes of "DeviceDesc"
    sim::Bytes driverDate;   // raw bytes of "DriverDate"
    std::u16string expectDescription, expectDate;
};

sim::Bytes Text(std::u16string_view text, bool terminated = true) { return sim::TextBytes(text, terminated); }

sim::Bytes Concat(sim::Bytes a, const sim::Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::u16string k63(63, u'd');
const std::u16string k31(31, u'v');

class WalkValueForms : public Walk, public ::testing::WithParamInterface<FormCase> {};

TEST_P(WalkValueForms, ReadUpToTheDataReturnedAndCutToTheSlot) {
    const FormCase& c = GetParam();
    AddBoard(NvId(0x3880), 3, u"").RawValue(u"DeviceDesc", c.deviceDesc).DriverRawValue(u"DriverDate", c.driverDate);
    EXPECT_EQ(Run(), ILLUM_OK);
    ASSERT_EQ(m_info.adapterCount, 1);
    EXPECT_EQ(Slot(m_info.description[0]), c.expectDescription);
    EXPECT_EQ(Slot(m_info.driverDate[0]), c.expectDate);
    EXPECT_EQ(m_info.description[0][63], 0);  // always terminated inside the slot
    EXPECT_EQ(m_info.driverDate[0][31], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WalkValueForms,
    ::testing::Values(
        FormCase{"Terminated", Text(u"Board"), Text(u"9-28-2023"), u"Board", u"9-28-2023"},
        FormCase{"Unterminated", Text(u"Board", false), Text(u"9-28-2023", false), u"Board", u"9-28-2023"},
        FormCase{"OddLength", Concat(Text(u"Board", false), {'Z'}), Concat(Text(u"9-28", false), {'1'}), u"Board",
                 u"9-28"},
        FormCase{"EmbeddedZero", Text(std::u16string_view(u"Name\0Junk;Other", 15), true), Concat(Text(u"1-2"), Text(u" 3")), u"Name", u"1-2"},
        FormCase{"Empty", {}, {}, u"", u""},
        FormCase{"OneByte", {'A'}, {'B'}, u"", u""},
        FormCase{"Binary", {'A', 0, 'B', 0}, {'7', 0}, u"AB", u"7"},
        FormCase{"ExactlyFitsTheSlots", Text(k63), Text(k31), k63, k31},
        FormCase{"OneUnitTooLongIsCut", Text(k63 + u"X"), Text(k31 + u"X"), k63, k31},
        FormCase{"LongTextsAreCut", Text(std::u16string(100, u'd')), Text(std::u16string(100, u'v')), k63, k31},
        FormCase{"Exactly1024BytesWithTerminator", Text(std::u16string(511, u'd')), Text(std::u16string(511, u'v')), k63,
                 k31},
        // 512 units and no terminator: the end of the data is the end of the
        // text, so the last ';' of the description is found at its very end.
        FormCase{"Exactly1024BytesUnterminated", Text(std::u16string(506, u'x') + u";Board", false),
                 Text(std::u16string(502, u' ') + u"12-31-2023", false), u"Board", u"12-31-2023"},
        FormCase{"LongerThan1024BytesIsAbsent", Text(std::u16string(512, u'd')), Text(std::u16string(600, u'v')), u"",
                 u""},
        FormCase{"OddLongerThan1024BytesIsAbsent", Concat(Text(std::u16string(512, u'd'), false), {'d'}),
                 Concat(Text(std::u16string(512, u'v'), false), {'v'}), u"", u""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Walk, LocationAtTheVeryEndOfA1024ByteValueIsRead) {
    AddBoard(NvId(0x3880), 3, u"Board")
        .UnterminatedValue(u"LocationInformation", std::u16string(505, u'x') + u"(7,1,2)");
    EXPECT_EQ(Run(), ILLUM_OK);
    ASSERT_EQ(m_info.adapterCount, 1);
    EXPECT_EQ(m_info.pciLocation[0].bus, 7);
    EXPECT_EQ(m_info.pciLocation[0].device, 1);
    EXPECT_EQ(m_info.pciLocation[0].function, 2);
}

// ---- Location and the OS version ---------------------------------------------------

struct OsCase {
    int major;  // -1: the version cannot be had
    uint8_t expectBus;
};

class WalkOsVersion : public Walk, public ::testing::WithParamInterface<OsCase> {};

TEST_P(WalkOsVersion, VersionPicksTheParenthesesPerDevice) {
    if (GetParam().major < 0)
        m_machine.FailOsVersion();
    else
        m_machine.SetOsMajorVersion(static_cast<uint32_t>(GetParam().major));
    AddBoard(NvId(1), 9, u"No location").Without(u"LocationInformation");
    AddBoard(NvId(2), 9, u"First").Location(u"slot(1,0,0);(4,0,0)");
    AddBoard(NvId(3), 9, u"Second").Location(u"slot(2,0,0);(4,0,0)");
    EXPECT_EQ(Run(), ILLUM_OK);
    ASSERT_EQ(m_info.adapterCount, 2);
    EXPECT_EQ(m_info.pciLocation[0].bus, GetParam().expectBus);
    // One question per device that reaches its location text.
    EXPECT_EQ(m_machine.Trace().osVersionCalls, 2u);
}

INSTANTIATE_TEST_SUITE_P(Versions, WalkOsVersion,
                         ::testing::Values(OsCase{10, 4}, OsCase{6, 4}, OsCase{5, 1}, OsCase{-1, 1}));

// ---- The cap of ten ------------------------------------------------------------------

TEST_F(Walk, TwelveAdaptersStopAtTenAndTheLastTwoAreNotExamined) {
    for (unsigned k = 0; k < 12; ++k) AddBoard(NvId(0x1000 + k), 1 + k, u"Board");
    EXPECT_EQ(Run(), ILLUM_OK);
    EXPECT_EQ(m_info.adapterCount, 10);
    const std::vector<uint32_t> firstTen = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(m_machine.Trace().positionsSelected, firstTen);
    EXPECT_EQ(m_machine.Trace().instanceIdsRead, firstTen);
    EXPECT_EQ(m_machine.Trace().pathsOpened.size(), 20u);  // device and driver key of ten
    EXPECT_EQ(m_machine.Trace().fetchCalls, 10u);
    EXPECT_EQ(m_info.subsysDeviceId[9], 0x1009);
    EXPECT_EQ(m_info.videoMemoryMB[9], 8u);
}

TEST_F(Walk, DroppedDevicesDoNotCountTowardsTheCap) {
    m_machine.AddDisplay(NvId(0x0EEE)).Desc(u"Bus zero").Bus(0);
    m_machine.AddDisplay(NvId(0x0EEF)).Desc(u"No key").Bus(5).KeyCannotOpen();
    for (unsigned k = 0; k < 12; ++k) AddBoard(NvId(0x1000 + k), 1 + k, u"Board");
    EXPECT_EQ(Run(), ILLUM_OK);
    EXPECT_EQ(m_info.adapterCount, 10);
    EXPECT_EQ(m_machine.Trace().positionsSelected.back(), 11u);
    EXPECT_EQ(m_info.subsysDeviceId[9], 0x1009);
}

// ---- Ordering of entries 0 and 1 ----------------------------------------------------

struct OrderCase {
    const char* name;
    std::vector<uint32_t> buses;   // in the order of the set
    std::vector<uint8_t> expect;   // buses of the entries after the walk
};

class WalkOrder : public Walk, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(WalkOrder, OnlyTheFirstTwoAreOrderedByBus) {
    const OrderCase& c = GetParam();
    for (size_t k = 0; k < c.buses.size(); ++k) {
        const unsigned tag = 0x100 + static_cast<unsigned>(k);
        AddBoard(NvId(tag), c.buses[k], U("Board " + std::to_string(k)), (4 + 4 * static_cast<uint32_t>(k)) * kMiB);
    }
    EXPECT_EQ(Run(), ILLUM_OK);
    EXPECT_EQ(Buses(), c.expect);
    // Every field of an entry belongs to one board: its description, IDs and
    // the memory its own IDs found (the ordering runs before the memory loop).
    for (int32_t j = 0; j < m_info.adapterCount; ++j) {
        const unsigned k = m_info.subsysDeviceId[j] - 0x100u;
        ASSERT_LT(k, c.buses.size());
        EXPECT_EQ(Slot(m_info.description[j]), U("Board " + std::to_string(k))) << "entry " << j;
        EXPECT_EQ(m_info.pciLocation[j].bus, static_cast<uint8_t>(c.buses[k])) << "entry " << j;
        EXPECT_EQ(m_info.videoMemoryMB[j], 4 + 4 * k) << "entry " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Buses, WalkOrder,
    ::testing::Values(OrderCase{"ThreeThenOne", {3, 1}, {1, 3}}, OrderCase{"AlreadyInOrder", {1, 3}, {1, 3}},
                      OrderCase{"OnlyTheFirstTwoCompared", {5, 3, 1}, {3, 5, 1}},
                      OrderCase{"LaterEntriesKeepTheirOrder", {2, 9, 1}, {2, 9, 1}},
                      OrderCase{"EqualBusesExchangeNothing", {4, 4}, {4, 4}},
                      OrderCase{"UnsignedComparison", {255, 1}, {1, 255}}, OrderCase{"Single", {7}, {7}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Walk, EqualBusesKeepTheOrderOfTheWalk) {
    AddBoard(NvId(0x0A), 4, u"First found");
    AddBoard(NvId(0x0B), 4, u"Second found");
    EXPECT_EQ(Run(), ILLUM_OK);
    EXPECT_EQ(Slot(m_info.description[0]), u"First found");
    EXPECT_EQ(Slot(m_info.description[1]), u"Second found");
}

TEST_F(Walk, ExchangeIsCompleteEmptyDriverDateIncluded) {
    const std::u16string nvidia = u"PCI\\VEN_10DE&DEV_2204&SUBSYS_38801462&REV_A1\\4&1A6F5C8B&0&0019";
    const std::u16string amd = u"PCI\\VEN_1002&DEV_699F&SUBSYS_E3451DA2&REV_C7\\4&2A1F3B7C&0&0008";
    AddBoard(nvidia, 3, u"NVIDIA GeForce RTX 3090", 4293918720u).Bus(3, 0, 0);
    AddBoard(amd, 1, u"Radeon RX 550 Series", 2147483648u).Bus(1, 4, 2).DriverVersion(u"31.0.21023.2010");
    m_machine.Display(1).DriverKey().Without(u"DriverDate");

    EXPECT_EQ(Run(), ILLUM_OK);
    ASSERT_EQ(m_info.adapterCount, 2);
    // Entry 0: the AMD board, all of it.
    EXPECT_EQ(m_info.vendorKind[0], VENDOR_AMD);
    EXPECT_EQ(m_info.vendorId[0], 0x1002);
    EXPECT_EQ(m_info.deviceId[0], 0x699F);
    EXPECT_EQ(m_info.subsysDeviceId[0], 0xE345);
    EXPECT_EQ(m_info.subsysVendorId[0], 0x1DA2);
    EXPECT_EQ(Slot(m_info.description[0]), u"Radeon RX 550 Series");
    EXPECT_TRUE(ZeroFrom(m_info.driverDate[0], 0));
    EXPECT_EQ(Slot(m_info.driverVersion[0]), u"31.0.21023.2010");
    EXPECT_EQ(m_info.pciLocation[0].bus, 1);
    EXPECT_EQ(m_info.pciLocation[0].device, 4);
    EXPECT_EQ(m_info.pciLocation[0].function, 2);
    EXPECT_EQ(m_info.videoMemoryMB[0], 2048u);
    // Entry 1: the NVIDIA board, all of it.
    EXPECT_EQ(m_info.vendorKind[1], VENDOR_NVIDIA);
    EXPECT_EQ(m_info.vendorId[1], 0x10DE);
    EXPECT_EQ(m_info.deviceId[1], 0x2204);
    EXPECT_EQ(m_info.subsysDeviceId[1], 0x3880);
    EXPECT_EQ(m_info.subsysVendorId[1], 0x1462);
    EXPECT_EQ(Slot(m_info.description[1]), u"NVIDIA GeForce RTX 3090");
    EXPECT_TRUE(ZeroFrom(m_info.description[1], 23));
    EXPECT_EQ(Slot(m_info.driverDate[1]), u"9-28-2023");
    EXPECT_EQ(Slot(m_info.driverVersion[1]), u"31.0.15.3758");
    EXPECT_TRUE(ZeroFrom(m_info.driverVersion[1], 12));
    EXPECT_EQ(m_info.pciLocation[1].bus, 3);
    EXPECT_EQ(m_info.pciLocation[1].device, 0);
    EXPECT_EQ(m_info.pciLocation[1].function, 0);
    EXPECT_EQ(m_info.videoMemoryMB[1], 4096u);
}

// ---- The memory loop ---------------------------------------------------------------------

TEST_F(Walk, TwoIdenticalBoardsGetTheFirstMatchingSize) {
    const std::u16string a = NvId(0x3880, 0x0008);
    const std::u16string b = NvId(0x3880, 0x0010);  // same four IDs, another instance
    AddBoard(a, 3, u"Board A", 2147483648u);
    AddBoard(b, 5, u"Board B", 4293918720u);
    EXPECT_EQ(Run(), ILLUM_OK);
    ASSERT_EQ(m_info.adapterCount, 2);
    EXPECT_EQ(m_info.videoMemoryMB[0], 2048u);
    EXPECT_EQ(m_info.videoMemoryMB[1], 2048u);
}

TEST_F(Walk, MemoryLoopStopsAtTheFirstFailureKeepingEverythingBefore) {
    AddBoard(NvId(0x0001), 1, u"Has memory", 6 * kMiB);
    m_machine.AddDisplay(NvId(0x0002)).Desc(u"No controller").Bus(2).Driver(DriverFor(1)).DriverDate(u"1-1-2024");
    AddBoard(NvId(0x0003), 3, u"Never asked", 12 * kMiB);

    EXPECT_EQ(Run(), kNotSupported);
    ASSERT_EQ(m_info.adapterCount, 3);
    EXPECT_EQ(m_info.videoMemoryMB[0], 8u);
    EXPECT_EQ(m_info.videoMemoryMB[1], 0u);
    EXPECT_EQ(m_info.videoMemoryMB[2], 0u);
    EXPECT_EQ(m_machine.Trace().fetchCalls, 2u);
    // The rest of the inventory stays as the walk filled it.
    EXPECT_EQ(Slot(m_info.description[1]), u"No controller");
    EXPECT_EQ(Slot(m_info.driverDate[1]), u"1-1-2024");
    EXPECT_EQ(Slot(m_info.description[2]), u"Never asked");
    EXPECT_EQ(m_info.subsysDeviceId[2], 3);
    EXPECT_EQ(m_info.vendorKind[2], VENDOR_NVIDIA);
    EXPECT_EQ(m_info.pciLocation[2].bus, 3);
}

TEST_F(Walk, FailingInstrumentationFailsTheWalkAfterTheFirstQuery) {
    AddBoard(NvId(1), 1, u"One");
    AddBoard(NvId(2), 2, u"Two");
    m_machine.FailWmi(sim::WmiStep::ConnectServer);
    EXPECT_EQ(Run(), kNotSupported);
    EXPECT_EQ(m_info.adapterCount, 2);
    EXPECT_EQ(m_machine.Trace().fetchCalls, 1u);
    EXPECT_EQ(m_info.videoMemoryMB[0], 0u);
}

TEST_F(Walk, EveryCallStartsAfresh) {
    AddBoard(NvId(1), 3, u"Board");
    EXPECT_EQ(Run(), ILLUM_OK);
    m_machine.Display(0).Desc(u"Renamed");
    const ILLUM_VGA_INFO before = m_info;
    EXPECT_EQ(EnumVgaAdapters(&m_info, m_machine), ILLUM_OK);
    EXPECT_EQ(Slot(m_info.description[0]), u"Renamed");
    EXPECT_EQ(m_info.adapterCount, before.adapterCount);
    EXPECT_EQ(m_machine.Trace().setOpenCalls, 2u);
    EXPECT_EQ(m_machine.Trace().setReleases, 2u);
}


// ---- A platform that oversteps its contract -------------------------------------------

TEST_F(Walk, SizeReportedBeyondTheBufferIsHeldToTheBuffer) {
    AddBoard(NvId(0x3880), 3, u"").UnterminatedValue(u"DeviceDesc", std::u16string(506, u'x') + u";Board");
    test::BentPlatform bent(m_machine);
    bent.afterRead = [](uint32_t* size) { *size = 4096; };
    std::memset(&m_info, 0xCD, sizeof m_info);
    EXPECT_EQ(EnumVgaAdapters(&m_info, bent), ILLUM_OK);
    ASSERT_EQ(m_info.adapterCount, 1);
    EXPECT_EQ(Slot(m_info.description[0]), u"Board");
}

TEST_F(Walk, InstanceIdWithoutATerminatorIsSkipped) {
    AddBoard(NvId(0x3880), 3, u"Board");
    test::BentPlatform bent(m_machine);
    bent.readInstanceId = [](WChar* buffer, uint32_t capacity) {
        for (uint32_t i = 0; i < capacity; ++i) buffer[i] = u'A';
        return true;
    };
    std::memset(&m_info, 0xCD, sizeof m_info);
    EXPECT_EQ(EnumVgaAdapters(&m_info, bent), ILLUM_OK);
    EXPECT_EQ(m_info.adapterCount, 0);
    EXPECT_TRUE(m_machine.Trace().pathsOpened.empty());
}

}  // namespace
}  // namespace kx
