// kdmctl as a script meets it: the program run on simulated units, its exit
// status, what it prints, and what the units hold afterwards.
#include "KdmctlFixture.h"

namespace kdm::test {
namespace {

// Each case runs one kdmctl command and checks its exit status, a fragment of what it prints and,
// where the case has one, what was sent or left in the flash. The statuses the cases expect are 0
// for success, 1 for a failure on the unit, 2 for usage, 3 for no unit, 4 for a unit that cannot
// be opened, 5 for a refused file and 6 for a unit held elsewhere.
TEST_F(Kdmctl, CommandsEndAsTheirUnitsAndFilesSay)
{
    // The download cases write this 40000-byte image and later compare it against the flash at
    // 0xE8000.
    const std::string command = pattern(40000, 1);
    write("cmd.bin", command);
    // An empty file, which must be refused before any report is sent.
    write("empty.bin", "");
    // The example package is copied whole, so the relative image names in its update.v5b resolve
    // under pkg.
    fs::copy(KDM_TEST_DATA_DIR "/update-example", file("pkg"), fs::copy_options::recursive);
    // The package's one record names an image that does not exist, so the whole package is
    // refused.
    write("broken/update.v5b", "download,missing.bin,0\n");
    // 4096 pseudo-random bytes hold no record of a known kind.
    write("odd/random.v5b", pattern(4096, 7));
    // A plain text holds no record of a known kind either.
    write("odd/text.v5b", "This is a text file.\nIt names no image.\n");
    // This record has two of its three fields, which make no whole record.
    write("odd/two-fields.v5b", "download,cmd.bin\n");
    write("odd/img.bin", pattern(3000, 9));
    // One valid record: 3000 bytes at 0x10000.
    write("odd/small.v5b", "download,img.bin,&h10000\n");
    // Record 1 is of an unknown kind, record 2 is valid and record 3 lacks its address, so exactly
    // one flash write is expected.
    write("odd/mixed.v5b", "firmware,img.bin,0\ndownload,img.bin,&h10000\ndownload,img.bin\n");
    // 3000 bytes (0xBB8) from 0x1FFFFF end at 0x1FFFFF + 0xBB7 = 0x200BB6, which is past the 2 MiB
    // flash whose last byte is 0x1FFFFF.
    write("odd/past-end.v5b", "download,img.bin,&h1FFFFF\n");
    // This image is eight bytes over the 1 MiB limit, so it is refused unless --truncate is given.
    write("odd/big.bin", pattern(1024 * 1024 + 8, 5));
    write("odd/big.v5b", "download,big.bin,0\n");
    // The first 3000-byte copy covers 0x10000 to 0x10BB7, so the second copy, starting at 0x10400,
    // overlaps it.
    write("odd/overlap.v5b", "download,img.bin,&h10000\ndownload,img.bin,&h10400\n");
    {
        // An Intel HEX text: an extended linear address record, one 16-byte data record at address
        // 0 and the end-of-file record, each line with its checksum.
        std::string hex = ":020000040000FA\n:10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
        write("odd/good.hex", hex);
        // After ":10", four address digits and the type "00", the first data digit sits at offset
        // 9. Setting it to 9 turns the first byte from 0x00 into 0x90 while the line's checksum
        // stays 78.
        hex[hex.find(":1000") + 9] = '9'; // a data digit: the line's checksum no longer matches
        write("odd/bad.hex", hex);
    }
    write("odd/bad-hex.v5b", "download_hex,bad.hex,0\n");
    // A folder named like an image, which must be refused with "it is a folder".
    fs::create_directories(file("folder.bin"));
    // Used by cases that must be refused before any report reaches the unit: sent() must list
    // nothing.
    const auto nothingSent = [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); };

    using Check = std::function<void(Kdmctl &)>;
    // One run: its arguments, the environment variables it adds, the status and output fragment it
    // must give, and an optional check run afterwards against the fixture.
    struct Case {
        const char *what;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> variables;
        int status;
        std::string output; // a fragment of standard output or standard error
        // An empty check is skipped, so cases that only look at status and output leave it as {}.
        Check check;
    };
    // The cases run in order and share the working folder, so the files made above serve all of
    // them; between runs only the flash, trace and capture files are removed.
    const Case cases[] = {
        {"version", {"--version"}, {}, 0, "kdmctl 0.1.0", {}},
        {"help lists the exit statuses", {"--help"}, {}, 0, "130  interrupted", {}},
        {"a command's help", {"update", "--help"}, {}, 0, "Usage: kdmctl update", {}},
        {"unknown command", {"frob"}, {}, 2, "unknown command frob", {}},
        {"unknown option", {"list", "--fast"}, {}, 2, "unknown option --fast", {}},
        {"a key without names", {"key"}, {}, 2, "at least one key name", {}},
        {"an unknown key sends nothing", {"key", "menu", "blink"}, {}, 2, "no key named blink",
         [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"--all is for many units", {"key", "--all", "menu"}, {}, 2, "works on one unit", {}},
        {"keys by name, one exchange each", {"key", "menu", "ok"}, {}, 0, "",
         [](Kdmctl &t) {
             // Two key names give two reports, one for each key, in the order they were named.
             EXPECT_EQ(t.sent(), (std::vector<std::string>{"OUT 13 05 00 00 00 00 00 00", "OUT 13 18 00 00 00 00 00 00"}));
         }},
        {"list shows each unit", {"list"}, {{"KDM9_SIM_UNITS", "2"}}, 0, "sim:kdm9/1  17a7:0002", {}},
        {"list without a unit", {"list"}, {{"KDM9_SIM_IDENTITY", "046d:c31c"}}, 3, "no unit found", {}},
        {"list as JSON", {"list", "--json"}, {}, 0, "\"openable\": true", {}},
        {"list says why a unit cannot be opened", {"list"}, {{"KDM9_SIM_FAULT", "no-permission"}}, 4,
         "cannot be opened: Permission denied", {}},
        // A simulator setting that cannot be read is a usage error before anything runs.
        {"a fault list with an empty entry", {"update", "pkg/update.v5b"}, {{"KDM9_SIM_FAULT", "checksum-wrong,,drop:5"}},
         2, "kdmctl: KDM9_SIM_FAULT=\"checksum-wrong,,drop:5\": KDM9_SIM_FAULT must be a comma-separated list",
         nothingSent},
        {"a fault for a unit there is not", {"download", "cmd.bin"}, {{"KDM9_SIM_FAULT", "vanish:1@99"}}, 2,
         "\"vanish:1@99\" is none of them", nothingSent},
        {"a fault without its report", {"key", "menu"}, {{"KDM9_SIM_FAULT", "drop"}}, 2, "KDM9_SIM_FAULT=\"drop\"",
         nothingSent},
        {"no units", {"list"}, {{"KDM9_SIM_UNITS", "0"}}, 2,
         "kdmctl: KDM9_SIM_UNITS=\"0\": KDM9_SIM_UNITS must be a number from 1 to 32", nothingSent},
        {"too many units", {"update", "--all", "pkg/update.v5b"}, {{"KDM9_SIM_UNITS", "33"}}, 2, "KDM9_SIM_UNITS=\"33\"",
         nothingSent},
        {"a count that is no number, in JSON", {"list", "--json"}, {{"KDM9_SIM_UNITS", "abc"}}, 2, "\"kind\": \"usage\"",
         nothingSent},
        {"a simulator asked for by another word than 1", {"list"}, {{"KDM9_SIMULATOR", "true"}}, 2,
         "kdmctl: KDM9_SIMULATOR=\"true\": KDM9_SIMULATOR must be 1 (simulated units) or 0", {}},
        {"a unit that cannot be opened is explained", {"key", "menu"}, {{"KDM9_SIM_FAULT", "no-permission"}}, 4,
         "udevadm control --reload-rules", [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"download writes the file at 0xE8000", {"download", "cmd.bin"}, {}, 0, "Chack sum=",
         [&command](Kdmctl &t) {
             // The flash file is the simulator's whole 2 MiB flash, and the downloaded image must
             // lie at 0xE8000 byte for byte.
             const std::vector<char> flash = t.bytes("flash-0.bin");
             ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
             EXPECT_TRUE(std::equal(command.begin(), command.end(), flash.begin() + 0xE8000));
         }},
        {"an empty file is refused before anything is sent", {"download", "empty.bin"}, {}, 5, "refused",
         [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"a wrong sum is a failure on the unit", {"download", "cmd.bin"}, {{"KDM9_SIM_FAULT", "checksum-wrong"}}, 1,
         "Write error  rom=", {}},
        {"no unit at the path given", {"download", "--device", "sim:kdm9/7", "cmd.bin"}, {}, 3, "no unit at sim:kdm9/7",
         {}},
        {"a watch whose log cannot be opened waits for no unit",
         {"update", "--watch", "--log", "no-such-folder/log.jsonl", "pkg/update.v5b"}, {}, 5,
         "cannot open the log no-such-folder/log.jsonl to append to it: No such file or directory", nothingSent},
        {"a watch whose log is a folder says so", {"update", "--watch", "--log", "pkg", "pkg/update.v5b"}, {}, 5,
         "cannot open the log pkg to append to it: it is a folder", nothingSent},
        {"a watch takes no --json", {"update", "--watch", "--json", "pkg/update.v5b"}, {}, 2, "no --device, --all or --json",
         nothingSent},
        {"update writes every image", {"update", "pkg/update.v5b"}, {}, 0, "アップデート\u3000正常終了",
         [](Kdmctl &t) {
             // Two bytes from the example package's images, one at 0x100000 and one at 0x1F1000,
             // each compared with the value the test computes for that place.
             const std::vector<char> flash = t.bytes("flash-0.bin");
             ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
             EXPECT_EQ(static_cast<std::uint8_t>(flash[0x100000 + 1234]), (1234 * 7 + 5) & 0xFF);
             EXPECT_EQ(static_cast<std::uint8_t>(flash[0x1F1000 + 0x6F]), (0x6F * 13 + 3) & 0xFF);
             // Without --mcu-write and without a terminal, update sends no microcontroller write
             // and says on the unit's line what was not sent.
             EXPECT_EQ(t.wire().count(kdm::code(kdm::Command::MicrocontrollerWrite)), 0u)
                 << "nothing the user did not ask for";
             EXPECT_NE(t.last.out.find("sim:kdm9/0: done, but " + std::string(McuWriteNotSent)), std::string::npos)
                 << t.last.out;
         }},
        {"update sends the microcontroller write when asked", {"update", "--mcu-write", "pkg/update.v5b"}, {}, 0,
         "microcontroller write started",
         [](Kdmctl &t) {
             // With --mcu-write the write is sent exactly once, and the unit's line ends at "done"
             // with nothing after it.
             EXPECT_EQ(t.wire().count(kdm::code(kdm::Command::MicrocontrollerWrite)), 1u);
             EXPECT_NE(t.last.out.find("sim:kdm9/0: done\n"), std::string::npos) << t.last.out;
         }},
        {"without a terminal or the flag the write is skipped", {"update", "--json", "pkg/update.v5b"}, {}, 0,
         "microcontroller write skipped",
         [](Kdmctl &t) {
             // With --json, standard output is one JSON document; its first unit must record the
             // skipped write and name what was left undone.
             const QJsonObject unit =
                 QJsonDocument::fromJson(QByteArray::fromStdString(t.last.out))["units"][0].toObject();
             EXPECT_EQ(unit["result"].toString(), "done");
             EXPECT_EQ(unit["microcontrollerWrite"].toString(), "skipped");
             EXPECT_EQ(unit["undone"].toString().toStdString(), McuWriteNotSent) << t.last.out;
         }},
        // Every unit has its line in the summary on standard output, the held one too.
        {"a held unit is in the summary", {"update", "--all", "odd/small.v5b"},
         {{"KDM9_SIM_UNITS", "3"}, {"KDM9_SIM_FAULT", "held-by:4242@1"}}, 6, "sim:kdm9/1 is busy",
         [](Kdmctl &t) {
             // The fault's "@1" puts the hold on unit 1 only. Standard output is compared whole,
             // so each unit's line, their order and the held unit's explanation are all fixed.
             EXPECT_EQ(t.last.out, "sim:kdm9/0: done\nsim:kdm9/1: failed: another program (process 4242) holds it "
                                   "for a flash download or update, and the commands it refused were not sent. Try "
                                   "again when that program has finished.\nsim:kdm9/2: done\n");
         }},
        {"a package with a missing image is refused whole", {"update", "broken/update.v5b"}, {}, 5,
         "nothing was sent", [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"a wrong sum ends the update at its first record", {"update", "pkg/update.v5b"},
         {{"KDM9_SIM_FAULT", "checksum-wrong"}}, 1, "書き込みエラーが発生しました。(",
         [](Kdmctl &t) {
             // The first record's checksum fails, so only one checksum query is ever sent and no
             // later record runs.
             EXPECT_EQ(t.wire().count(kdm::code(kdm::Command::FlashChecksum)), 1u) << "no second record";
         }},
        {"capture saves a BMP", {"capture", "shot.bmp"}, {}, 0, "SIZE= 640dot",
         [](Kdmctl &t) { EXPECT_EQ(t.bytes("shot.bmp").size(), 54u + 640u * 480u * 3u); }},
        {"capture saves a PNG", {"capture", "shot.png"}, {{"KDM9_SIM_FRAME", "200x150"}}, 0, "",
         [](Kdmctl &t) {
             // The PNG is read back with QImage, and its size must be the 200×150 frame set in
             // KDM9_SIM_FRAME.
             const QImage image(QString::fromStdString(t.file("shot.png")));
             EXPECT_EQ(image.size(), QSize(200, 150));
         }},
        {"capture writes BMP or PNG only", {"capture", "shot.jpg"}, {}, 2, "OUT.bmp or OUT.png", {}},
        {"capture needs FPGA selection B2", {"capture", "shot.bmp"}, {{"KDM9_SIM_FPGA", "1"}}, 1, "FPGA",
         [](Kdmctl &t) { EXPECT_FALSE(fs::exists(t.file("shot.bmp"))); }},
        {"capture without a picture", {"capture", "shot.bmp"}, {{"KDM9_SIM_FRAME", "0x0"}}, 1, "no input picture", {}},
        {"timing get", {"timing", "get"}, {}, 0, "h2pos 300", {}},
        {"timing get as JSON", {"timing", "get", "--json"}, {}, 0, "\"h2size\": 1344", {}},
        {"timing set writes one group and closes access", {"timing", "set", "h2pos", "301"}, {}, 0, "",
         [](Kdmctl &t) {
             // At least three reports must exist before the last three are read: the two before
             // the last carry the same group, and the last must start with OUT 0F 00.
             const std::vector<std::string> sent = t.sent();
             ASSERT_GE(sent.size(), 3u);
             EXPECT_EQ(sent[sent.size() - 3], "OUT 11 00 42 12 2D 43 01 45");
             EXPECT_EQ(sent[sent.size() - 2], "OUT 12 00 42 12 2D 43 01 45");
             EXPECT_TRUE(sent.back().starts_with("OUT 0F 00"));
         }},
        {"timing set out of range", {"timing", "set", "hsw", "256"}, {}, 2, "from 0 to 255",
         [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"timing load of a short file", {"timing", "load", "cmd.bin"}, {}, 0, "", {}},
        {"timing load of a missing file sends nothing", {"timing", "load", "nothing.bin"}, {}, 5, "refused",
         [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"image show", {"image", "show", "3"}, {}, 0, "",
         [](Kdmctl &t) { EXPECT_EQ(t.sent(), std::vector<std::string>{"OUT 17 C8 00 00 00 00 00 00"}); }},
        {"image rec", {"image", "rec", "2"}, {}, 0, "",
         [](Kdmctl &t) {
             // Recording into a slot takes three reports, sent in this order.
             EXPECT_EQ(t.sent(), (std::vector<std::string>{"OUT 17 A5 00 00 00 00 00 00", "OUT 17 C5 00 00 00 00 00 00",
                                                           "OUT 17 85 00 00 00 00 00 00"}));
         }},
        {"image slot out of range", {"image", "show", "5"}, {}, 2, "from 1 to 4", {}},
        // Another program holds the unit: its own exit status, the holder named, nothing sent.
        {"a held unit refuses keys", {"key", "menu"}, {{"KDM9_SIM_FAULT", "held-by:4242"}}, 6,
         "sim:kdm9/0 is busy: another program (process 4242)", [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"a held unit refuses an update", {"update", "--json", "pkg/update.v5b"}, {{"KDM9_SIM_FAULT", "held-by:4242"}},
         6, "\"heldBy\": 4242", [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"a held unit refuses a download", {"download", "cmd.bin"}, {{"KDM9_SIM_FAULT", "held-by:4242"}}, 6,
         "is busy", [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"a held unit refuses timing", {"timing", "set", "h2pos", "301"}, {{"KDM9_SIM_FAULT", "held-by:4242"}}, 6,
         "is busy", [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"a held unit refuses a capture", {"capture", "shot.bmp"}, {{"KDM9_SIM_FAULT", "held-by:4242"}}, 6, "is busy",
         [](Kdmctl &t) { EXPECT_FALSE(fs::exists(t.file("shot.bmp"))); }},
        // A held unit is named once, and what the refused presence check read is not told.
        {"a held unit's update says busy alone", {"update", "pkg/update.v5b"}, {{"KDM9_SIM_FAULT", "held-by:4242"}},
         6, "kdmctl: sim:kdm9/0 is busy: another program (process 4242)",
         [](Kdmctl &t) {
             // A held unit's update must name the unit once and must not report what the refused
             // presence check read.
             const std::string err = t.last.err;
             EXPECT_EQ(err.find("KDM-9を認識できません"), std::string::npos) << err;
             EXPECT_EQ(err.find("sim:kdm9/0: sim:kdm9/0"), std::string::npos) << err;
         }},
        // Packages with nothing to run are refused; what runs nothing is named.
        {"random bytes as a package", {"update", "odd/random.v5b"}, {}, 5, "no record of a known kind", nothingSent},
        {"a text file as a package", {"update", "odd/text.v5b"}, {}, 5, "no record of a known kind", nothingSent},
        {"a package whose only record has two fields", {"update", "odd/two-fields.v5b"}, {}, 5,
         "warning: odd/two-fields.v5b: the last 2 fields (\"download\", \"cmd.bin\") make no whole record",
         nothingSent},
        {"records that do nothing are named", {"update", "odd/mixed.v5b"}, {}, 0,
         "warning: odd/mixed.v5b: record 1 is of no known kind (\"firmware\") and does nothing",
         [](Kdmctl &t) {
             // Both warnings come from the same run, and of the three records only the valid one
             // reaches the flash.
             EXPECT_NE(t.last.err.find("the last 2 fields"), std::string::npos) << t.last.err;
             EXPECT_EQ(t.wire().count(kdm::code(kdm::Command::FlashWrite)), 1u);
         }},
        // The whole range must lie inside the flash.
        {"a range past the end of the flash", {"update", "odd/past-end.v5b"}, {}, 5,
         "range 0x1FFFFF to 0x200BB6 runs past the end of the flash", nothingSent},
        // No silent truncation.
        {"a file over 1 MiB", {"download", "odd/big.bin"}, {}, 5, "--truncate writes its first 1 MiB", nothingSent},
        {"a file over 1 MiB, truncated", {"download", "--truncate", "odd/big.bin"}, {}, 0,
         "only its first 1 MiB is written",
         [](Kdmctl &t) { EXPECT_EQ(t.wire().dataReports, 1024u * 1024 / 8); }},
        {"a package image over 1 MiB", {"update", "odd/big.v5b"}, {}, 5, "more than the 1048576 (1 MiB)", nothingSent},
        {"a package image over 1 MiB, truncated", {"update", "--truncate", "odd/big.v5b"}, {}, 0, "正常終了", {}},
        // A refusal says what is wrong, with the system's reason, and never that a write failed.
        {"a missing image", {"update", "broken/update.v5b"}, {}, 5, "missing.bin: cannot open the image: No such file or directory",
         [](Kdmctl &t) { EXPECT_EQ(t.last.err.find("書き込みエラー"), std::string::npos) << t.last.err; }},
        {"a missing file", {"download", "nosuch.bin"}, {}, 5, "nosuch.bin is refused, nothing was sent: No such file",
         nothingSent},
        {"a folder", {"download", "folder.bin"}, {}, 5, "folder.bin is refused, nothing was sent: it is a folder",
         nothingSent},
        {"an empty file", {"download", "empty.bin"}, {}, 5, "empty.bin is refused, nothing was sent: it is empty",
         nothingSent},
        {"a capture whose file cannot be written", {"capture", "no-folder/shot.bmp"}, {}, 5,
         "cannot write no-folder/shot.bmp: No such file or directory", nothingSent},
        {"a unit gone before a capture", {"capture", "shot.bmp"}, {{"KDM9_SIM_FAULT", "vanish:1"}}, 1,
         "the unit did not answer", {}},
        {"a unit gone before an update", {"update", "pkg/update.v5b"}, {{"KDM9_SIM_FAULT", "vanish:1"}}, 1,
         "the unit does not answer", {}},
        {"a value out of range", {"timing", "set", "h2pos", "-1"}, {}, 2,
         "the value -1 is out of range: h2pos takes a value from 0 to 4095", nothingSent},
        // check: the package and its images without a unit; what update would send, refuse or warn about.
        {"check of a sound package", {"check", "pkg/update.v5b"}, {}, 0, "update would run it",
         [](Kdmctl &t) {
             // check describes each record of the package without a unit, including the checksum
             // its image gives.
             EXPECT_NE(t.last.out.find("record 1: download"), std::string::npos) << t.last.out;
             EXPECT_NE(t.last.out.find("checksum B62C"), std::string::npos) << t.last.out;
         }},
        {"check finds a range past the end", {"check", "odd/past-end.v5b"}, {}, 1, "runs past the end of the flash", {}},
        {"check finds overlapping ranges", {"check", "odd/overlap.v5b"}, {}, 1, "overlaps record 1's", {}},
        {"check finds a wrong hex-record checksum", {"check", "odd/bad-hex.v5b"}, {}, 1,
         "the record checksum is wrong on line 2", {}},
        {"check of nothing to run", {"check", "odd/random.v5b"}, {}, 1, "no record of a known kind", {}},
        {"check of a package that cannot be read", {"check", "nosuch.v5b"}, {}, 5, "No such file or directory", {}},
        {"check takes no unit", {"check", "--all", "pkg/update.v5b"}, {}, 2, "check needs no unit", {}},
        {"update warns about a wrong hex-record checksum", {"update", "odd/bad-hex.v5b"}, {}, 0,
         "warning: odd/bad-hex.v5b: record 1: the record checksum is wrong on line 2", {}},
        {"update --strict refuses it", {"update", "--strict", "odd/bad-hex.v5b"}, {}, 5, "(--strict)", nothingSent},
        // verify: read-only.
        {"verify of a unit never written", {"verify", "pkg/update.v5b"}, {}, 1, "differs from the image's",
         [](Kdmctl &t) {
             // Every report verify sends must start with one of these three codes.
             for (const std::string &line : t.sent())
                 EXPECT_TRUE(line.starts_with("OUT 06") || line.starts_with("OUT 00") || line.starts_with("OUT 02"))
                     << line; // FlashChecksum, StatusPoll, PresenceQuery: never an erase or a write
         }},
        {"verify stops at a unit that does not answer", {"verify", "--json", "pkg/update.v5b"},
         {{"KDM9_SIM_FAULT", "vanish:1"}}, 1, "\"kind\": \"no-answer\"",
         [](Kdmctl &t) {
             // The unit vanishes after its first record, so the JSON lists only that record;
             // nothing is asked of a unit that is gone.
             const QJsonArray records =
                 QJsonDocument::fromJson(QByteArray::fromStdString(t.last.out))["units"][0]["records"].toArray();
             EXPECT_EQ(records.size(), 1) << "records asked of a unit gone: " << t.last.out;
         }},
        // Usage: what the command line cannot mean.
        {"--all with --device", {"update", "--all", "--device", "sim:kdm9/0", "pkg/update.v5b"}, {}, 2,
         "--all and --device exclude each other", nothingSent},
        {"--device without a path", {"update", "pkg/update.v5b", "--device"}, {}, 2, "--device needs a path", {}},
        {"two packages", {"update", "a.v5b", "b.v5b"}, {}, 2, "update takes one package (PACKAGE.v5b), not b.v5b", {}},
        {"list with an operand", {"list", "extra"}, {}, 2, "list takes no operand, not extra", {}},
        {"key names with --list", {"key", "--list", "menu"}, {}, 2, "key --list takes no key names, not menu", {}},
        {"image play with more", {"image", "play", "1"}, {}, 2, "image takes nothing after play, not 1", {}},
        {"--truncate elsewhere", {"capture", "--truncate", "shot.bmp"}, {}, 2, "--truncate is for update, download and check",
         {}},
    };
    // For each case: clear what the previous case left, run the command, keep the outcome where
    // the case's check can read it, then compare.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // flash-0.bin and trace-0.log are removed first, so a case that sends nothing is not
        // judged by the previous case's flash or trace.
        for (const char *name : {"flash-0.bin", "trace-0.log", "shot.bmp", "shot.png"})
            fs::remove(file(name));
        const Outcome result = run(c.arguments, c.variables);
        // The checks receive only the fixture, so the outcome is stored in its field last for them
        // to read.
        last = result;
        EXPECT_EQ(result.status, c.status) << result.err;
        // Standard output and standard error are searched together. An empty fragment is found at
        // position 0 of any text, so such a case checks only the status.
        EXPECT_NE((result.out + result.err).find(c.output), std::string::npos) << result.out << result.err;
        if (c.check)
            c.check(*this);
    }
}

// Programs that use one KDM9_SIM_FLASH share its unit, held as a real unit
// is: while one streams into it, another is refused as busy, with the holder
// named; a holder that dies lets go with its life.
TEST_F(Kdmctl, ProgramsThatShareAFlashFileShareItsUnit)
{
    // The first program downloads the large image, and the others use the small one.
    write("cmd.bin", pattern(40000, 3));
    write("small.bin", pattern(800, 4));
    QProcess first;
    // A fatal failure inside startStreaming ends the test here, before the other programs run.
    ASSERT_NO_FATAL_FAILURE(startStreaming(first, {"download", "cmd.bin"}));
    // The refusal must name the first program by its process id.
    const std::string busy =
        "sim:kdm9/0 is busy: another program (process " + std::to_string(first.processId()) + ")";
    // Both a download and a key press must be refused with status 6 while the first program holds
    // the unit.
    const std::vector<std::vector<std::string>> others = {{"download", "small.bin"}, {"key", "menu"}};
    for (const std::vector<std::string> &arguments : others) {
        const Outcome other = run(arguments);
        EXPECT_EQ(other.status, 6) << arguments[0] << "\n" << other.err;
        EXPECT_NE(other.err.find(busy), std::string::npos) << arguments[0] << "\n" << other.err;
    }
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    // SIGKILL gives the program no chance to let go of the unit itself; the unit must still be
    // free once the process has died.
    ASSERT_TRUE(first.waitForFinished(60000));
    // The same download now succeeds, which shows the hold ended with the process.
    const Outcome after = run({"download", "small.bin"});
    EXPECT_EQ(after.status, 0) << after.err;
    const std::vector<char> flash = bytes("flash-0.bin");
    // Only the 800 bytes just written are compared with the flash.
    const std::string small = pattern(800, 4);
    ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
    EXPECT_TRUE(std::equal(small.begin(), small.end(), flash.begin() + 0xE8000));
}

// The windowed programs refuse a simulator setting that cannot be read as
// kdmctl does: the error on standard error (and in a message box, left open
// here), no unit made, nothing sent.
TEST_F(Kdmctl, WindowedProgramsRefuseASimulatorSettingThatCannotBeRead)
{
    // Each windowed program is started with the same unreadable fault list that kdmctl refuses.
    for (const char *program : {KDM_KDMTOOL_PROGRAM, KDM_KDMUPDATE_PROGRAM}) {
        SCOPED_TRACE(program);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program start and show its message box without a
        // display.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("KDM9_SIMULATOR", "1");
        environment.insert("KDM9_SIM_FAULT", "checksum-wrong,,drop:5");
        // The simulator writes trace-N.log for each unit it makes, so finding trace-0.log means a
        // unit was made.
        environment.insert("KDM9_SIM_TRACE", QString::fromStdString(file("trace-%u.log")));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_folder.path());
        process.start(QString::fromUtf8(program), QStringList{});
        ASSERT_TRUE(process.waitForStarted());
        const std::string expected = "KDM9_SIM_FAULT=\"checksum-wrong,,drop:5\": KDM9_SIM_FAULT must be";
        std::string err;
        // Reads standard error in up to 100 waits of 100 ms each, stopping as soon as the message
        // is seen or the program has ended.
        for (int wait = 0; wait < 100 && err.find(expected) == std::string::npos && process.state() == QProcess::Running;
             ++wait) {
            process.waitForReadyRead(100);
            err += process.readAllStandardError().toStdString();
        }
        EXPECT_NE(err.find(expected), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(file("trace-0.log"))) << "a unit was made";
        // The message box stays open, so the program does not end by itself and is killed here.
        process.kill();
        process.waitForFinished();
    }
}

// The same package through kdmupdate's window and through kdmctl: the same
// commands from the first erase to the last verdict.
TEST_F(Kdmctl, UpdateSendsWhatTheWindowSends)
{
    // The same example package is opened by the window through the fixture's dialog answer and
    // named directly to kdmctl.
    const fs::path package = fs::path(KDM_TEST_DATA_DIR) / "update-example/update.v5b";
    kdm::test::UpdateFixture fixture;
    // The file dialog answers with this path.
    fixture.dialogs.answers = {QString::fromStdString(package.string())};
    {
        // The form exists only inside this block, so it is gone before the trace is read.
        kdmupdate::Form1 form(fixture.program);
        // Clicking the button named Command21 runs the window's update that this test compares
        // with kdmctl's.
        form.findChild<QAbstractButton *>("Command21")->click();
    }
    std::vector<std::string> window;
    // Only outgoing entries are kept, formatted by traceLine into the same form as the lines
    // sent() returns.
    for (const kdm::sim::TraceEntry &entry : fixture.transport.trace())
        if (entry.out)
            window.push_back(kdm::sim::traceLine(entry));

    const Outcome result = run({"update", package.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> command = sent();

    // From the first erase on: the window's presence check and kdmctl's are the same too.
    auto firstErase = [](const std::vector<std::string> &lines) -> std::vector<std::string>::const_iterator {
        return std::find_if(lines.begin(), lines.end(), [](const std::string &line) {
            return line.starts_with("OUT 04") || line.starts_with("OUT 05");
        });
    };
    const std::vector<std::string> fromWindow(firstErase(window), window.cend());
    const std::vector<std::string> fromCommand(firstErase(command), command.cend());
    // More than 4000 reports means whole streams are compared, not two traces that are empty or
    // cut short.
    ASSERT_GT(fromWindow.size(), 4000u);
    // Comparing the whole vectors with EXPECT_TRUE keeps thousands of lines out of the failure
    // message; only the two counts are shown.
    EXPECT_TRUE(fromWindow == fromCommand) << fromWindow.size() << " reports from the window, " << fromCommand.size()
                                           << " from kdmctl";
}

// kdmctl's BMP is byte for byte the one kdmtool's capture window saves.
TEST_F(Kdmctl, CaptureBitmapIsTheWindowsBitmap)
{
    // The window's fixture gets a 641×120 input frame, and kdmctl gets the same size through
    // KDM9_SIM_FRAME.
    kdm::test::ToolFixture fixture;
    fixture.unit().setInputFrame({641, 120});
    fixture.dialogs.documents = m_folder.path();
    // The save dialog answers with window.bmp in the test folder.
    fixture.dialogs.answers = {QString::fromStdString(file("window.bmp"))};
    {
        // The two buttons are clicked in turn, and the window is gone before the files are
        // compared.
        kdmtool::Form5 window(fixture.program.services, fixture.program.capture);
        window.findChild<QAbstractButton *>("Command2")->click();
        window.findChild<QAbstractButton *>("Command4")->click();
    }
    const Outcome result = run({"capture", "shot.bmp"}, {{"KDM9_SIM_FRAME", "641x120"}});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<char> fromWindow = bytes("window.bmp");
    // 54 header bytes plus 120 rows of 644 pixels at 3 bytes each, so the 641-pixel-wide frame is
    // saved with 644 pixels per row.
    ASSERT_EQ(fromWindow.size(), 54u + 644u * 120u * 3u);
    // Comparing the byte vectors compares the whole files, header included.
    EXPECT_EQ(bytes("shot.bmp"), fromWindow);
}

// Four units at a real unit's speed, updated at once: each ends with every
// image of the package in its own flash.
TEST_F(Kdmctl, FourPacedUnitsAreUpdatedInParallel)
{
    // A loader image built by the test: an extended linear address record of 0, then 64 data
    // records of 16 bytes covering 0x000 to 0x3FF.
    write("pkg/loader.hex", [] {
        std::string text = ":020000040000FA\n";
        char line[64];
        for (unsigned address = 0; address < 0x400; address += 16) {
            // Each line starts with ":10", the four-digit address and record type 00.
            std::snprintf(line, sizeof line, ":10%04X00", address);
            text += line;
            for (unsigned k = address; k < address + 16; ++k) {
                // Byte k of the image is (k * 5 + 1) & 0xFF, so byte 0x3FF is (1023 * 5 + 1) &
                // 0xFF = 5116 & 0xFF = 0xFC.
                std::snprintf(line, sizeof line, "%02X", (k * 5 + 1) & 0xFF);
                text += line;
            }
            text += "00\n";
        }
        return text;
    }());
    // The checks below expect this download_hex_short image at 0x1F1000 in each unit's flash.
    write("pkg/update.v5b", "download_hex_short,loader.hex,0\n");
    // One --all run updates four paced units; --json gives one document that names each device.
    const Outcome result = run({"update", "--all", "--json", "pkg/update.v5b"},
                           {{"KDM9_SIM_UNITS", "4"}, {"KDM9_SIM_PACED", "1"}});
    ASSERT_EQ(result.status, 0) << result.err;
    for (int unit = 0; unit < 4; ++unit) {
        SCOPED_TRACE(unit);
        EXPECT_NE(result.out.find("\"device\": \"sim:kdm9/" + std::to_string(unit) + "\""), std::string::npos);
        const std::vector<char> flash = bytes("flash-" + std::to_string(unit) + ".bin");
        ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
        // Checks the first, a middle and the last byte of the image in each unit's flash.
        for (unsigned k : {0u, 0x1FFu, 0x3FFu})
            EXPECT_EQ(static_cast<std::uint8_t>(flash[0x1F1000 + k]), (k * 5 + 1) & 0xFF) << k;
    }
}

// One unit failing does not stop the others; the summary lists each.
TEST_F(Kdmctl, OneUnitFailingLeavesTheOthersToFinish)
{
    // Each of the three units gets the 4000-byte image; the fault's @1 makes only unit 1's
    // checksum fail.
    write("cmd.bin", pattern(4000, 2));
    const Outcome result = run({"download", "--all", "--json", "cmd.bin"},
                               {{"KDM9_SIM_UNITS", "3"}, {"KDM9_SIM_FAULT", "checksum-wrong@1"}});
    // The run ends with status 1 because of the failing unit, and the JSON document carries the
    // same exitCode.
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.out.find("\"exitCode\": 1"), std::string::npos) << result.out;
    for (int unit : {0, 2}) {
        const std::vector<char> flash = bytes("flash-" + std::to_string(unit) + ".bin");
        ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
        // Byte 3999, the image's last, must reach units 0 and 2 despite unit 1's failure.
        EXPECT_EQ(static_cast<std::uint8_t>(flash[0xE8000 + 3999]), (3999 * 13 + 2) & 0xFF) << unit;
    }
    // The failing unit is named in its error line on standard error.
    EXPECT_NE(result.err.find("sim:kdm9/1: Write error"), std::string::npos) << result.err;
}

// After an update, verify finds the unit consistent with the package: what
// later records write over is not compared.
TEST_F(Kdmctl, VerifyAfterAnUpdateFindsTheUnitConsistent)
{
    fs::copy(KDM_TEST_DATA_DIR "/update-example", file("pkg"), fs::copy_options::recursive);
    // The unit is updated from the example package before it is verified.
    ASSERT_EQ(run({"update", "pkg/update.v5b"}).status, 0);
    // With --json, verify lists one entry for each record of the package.
    const Outcome result = run({"verify", "--json", "pkg/update.v5b"});
    EXPECT_EQ(result.status, 0) << result.err;
    const QJsonArray records =
        QJsonDocument::fromJson(QByteArray::fromStdString(result.out))["units"][0]["records"].toArray();
    // The example package yields five records.
    ASSERT_EQ(records.size(), 5) << result.out;
    EXPECT_TRUE(records[0].toObject()["consistent"].toBool());
    // Record 2's range is written over by record 3, so it is not compared and names record 3
    // instead.
    EXPECT_EQ(records[1].toObject()["overwrittenBy"].toInt(), 3);
    EXPECT_TRUE(records[4].toObject()["consistent"].toBool());

    // A matching sum proves no byte: the unit is consistent, never "ok".
    const Outcome told = run({"verify", "pkg/update.v5b"});
    EXPECT_EQ(told.status, 0) << told.err;
    EXPECT_NE(told.out.find("sim:kdm9/0: consistent with the package\n"), std::string::npos) << told.out;
    // No part of the output may call the unit ok.
    EXPECT_EQ((told.out + told.err).find(": ok"), std::string::npos) << told.out << told.err;
}

// What a package's check finds that cannot succeed, or is not what it seems,
// check and update both say, as text and in JSON's warnings; what update
// refuses sends nothing.
TEST_F(Kdmctl, ChecksSayWhatAPackageCannotDo)
{
    // One byte over 1 MiB, so --truncate cuts the image and a warning says so.
    write("big.bin", pattern(1024 * 1024 + 1, 5));
    write("big.v5b", "download,big.bin,0\n");
    // 4096 bytes from 0x800 end at 0x17FF, so bytes 0x1000 to 0x17FF fall into a sector the record
    // does not erase.
    write("r4k.bin", pattern(4096, 3));
    write("r4k.v5b", "download,r4k.bin,&h800\n");
    write("a.bin", pattern(3000, 4));
    // 3000 bytes (0xBB8) from 0x10000 end at 0x10BB7. The second copy starts right after, at
    // 0x10BB8, ends at 0x1176F, and its erases clear record 1's bytes.
    write("b2b.v5b", "download,a.bin,&h10000\ndownload,a.bin,&h10BB8\n");
    write("zz.hex", ":020000040000FA\n:10000000ZZ0102030405060708090A0B0C0D0E0F78\n:00000001FF\n");
    write("zz.v5b", "download_hex,zz.hex,0\n");
    // Short images whose data lies partly, and wholly, beyond the 4088 bytes the record sends.
    const auto shortImage = [](std::uint16_t first, std::uint16_t second) {
        // Two 16-byte records of 0x5A, one at each address given.
        const std::vector<std::uint8_t> data(16, 0x5A);
        return ":020000040000FA\n" + kdm::test::hexRecord(first, data) + "\n" + kdm::test::hexRecord(second, data) +
               "\n:00000001FF\n";
    };
    // A record at 0x0FF0 covers 0xFF0 to 0xFFF. The record sends 4088 (0xFF8) bytes, so bytes
    // 0xFF8 to 0xFFF are never sent.
    write("part.hex", shortImage(0x0000, 0x0FF0));
    write("part.v5b", "download_hex_short,part.hex,0\n");
    // Records at 0x1000 and 0x1010 cover 0x1000 to 0x101F, all at or past 0xFF8, so nothing would
    // be written and update refuses the package.
    write("beyond.hex", shortImage(0x1000, 0x1010));
    write("beyond.v5b", "download_hex_short,beyond.hex,0\n");
    // Fragments shared by several cases; each is the start or middle of a warning whose rest names
    // the file.
    const std::string unsent = "record 1: bytes 0x000FF8 to 0x000FFF of ";
    const std::string unerased = "record 1: its bytes 0x001000 to 0x0017FF lie in a sector the record does not erase";
    const std::string wiped = "a.bin: its erases clear bytes 0x010000 to 0x010BB7 of record 1 (";
    const std::string unerasedToo = "record 2: its bytes 0x011000 to 0x01176F lie in a sector";
    // sends says whether any report may reach the unit in that case.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string warning; // among JSON's warnings; "" for none
        std::string output;  // a fragment of standard output or standard error
        bool sends;
    };
    // Each package is run through both check and update, some also with --strict, to show that
    // both commands find the same problem.
    const Case cases[] = {
        {{"check", "--truncate", "big.v5b"}, 1, "only its first 1 MiB is written", "update would run it, with the warnings", false},
        // Told before any unit is looked for (there is none at that path).
        {{"update", "--truncate", "--device", "sim:kdm9/7", "big.v5b"}, 3, "only its first 1 MiB is written",
         "warning: big.v5b: record 1: the image", false},
        {{"check", "r4k.v5b"}, 1, unerased, "update would run it, with the warnings", false},
        {{"update", "r4k.v5b"}, 0, unerased, "warning: r4k.v5b: " + unerased, true},
        {{"check", "--strict", "r4k.v5b"}, 1, unerased,
         "r4k.bin, writes its bytes 0x001000 to 0x0017FF into a sector it does not erase",
         false},
        {{"update", "--strict", "r4k.v5b"}, 5, unerased, "(--strict)", false},
        {{"check", "b2b.v5b"}, 1, unerasedToo, "update would refuse it: the package is refused, nothing was sent: ", false},
        {{"update", "b2b.v5b"}, 5, unerasedToo, wiped, false},
        {{"check", "zz.v5b"}, 1, "characters that are not hexadecimal digits: \"ZZ\" at line 2, column 10 of ",
         "update would run it, with the warnings", false},
        {{"check", "part.v5b"}, 1, unsent, "lie beyond the 4088 bytes a download_hex_short record sends: they are not written",
         false},
        {{"update", "--strict", "part.v5b"}, 5, unsent, "part.hex, has data beyond the 4088 bytes", false},
        {{"update", "beyond.v5b"}, 5, "",
         "beyond.hex: all of the image's data (bytes 0x001000 to 0x00101F) lies beyond the 4088 bytes a "
         "download_hex_short record sends: none of it would be written",
         false},
    };
    for (const Case &c : cases) {
        // --json is inserted right after the command name, so every run gives a document whose
        // warnings can be read.
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin() + 1, "--json");
        SCOPED_TRACE(testing::PrintToString(arguments));
        for (const char *name : {"flash-0.bin", "trace-0.log"})
            fs::remove(file(name));
        const Outcome result = run(arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        // Standard output is the JSON document. A missing warnings key gives an empty array, which
        // leaves warned false.
        const QJsonArray warnings =
            QJsonDocument::fromJson(QByteArray::fromStdString(result.out))["warnings"].toArray();
        const bool warned = std::any_of(warnings.begin(), warnings.end(), [&c](const QJsonValue &warning) {
            return warning.toString().toStdString().find(c.warning) != std::string::npos;
        });
        // An empty fragment would match any warning, so a case with no expected warning asserts
        // that there is none at all.
        EXPECT_EQ(warned, !c.warning.empty()) << result.out;
        // The line's own checksum is not blamed for what is no hexadecimal digit.
        EXPECT_EQ(result.out.find("checksum is wrong"), std::string::npos) << result.out;
        // The trace is removed before each run, so sent() is empty whenever nothing reached the
        // unit.
        EXPECT_EQ(!sent().empty(), c.sends);
        // As a person reads it: update's warnings and refusals go to standard
        // error, with --json too; check's findings are its output.
        if (c.arguments[0] == "check") {
            // check is run again without --json, so its findings can be read as text.
            arguments.erase(arguments.begin() + 1);
            const Outcome text = run(arguments);
            EXPECT_NE(text.out.find(c.output), std::string::npos) << text.out;
        } else {
            // update's warnings and refusals go to standard error even with --json, which leaves
            // standard output to the document.
            EXPECT_NE(result.err.find(c.output), std::string::npos) << result.err;
        }
    }
}

// A unit that cannot be opened is its own result: the others run, the status
// is the worst of all, and the JSON lists every unit.
TEST_F(Kdmctl, OneUnitThatCannotBeOpenedStopsNoOther)
{
    // Three units are updated from the example package, and unit 1 refuses to open.
    fs::copy(KDM_TEST_DATA_DIR "/update-example", file("pkg"), fs::copy_options::recursive);
    const Outcome result = run({"update", "--all", "--json", "pkg/update.v5b"},
                               {{"KDM9_SIM_UNITS", "3"}, {"KDM9_SIM_FAULT", "no-permission@1"}});
    // The status is the worst of the three results: 4, for the unit that cannot be opened.
    EXPECT_EQ(result.status, 4) << result.err;
    const QJsonObject document = QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();
    const QJsonArray units = document["units"].toArray();
    ASSERT_EQ(units.size(), 3) << result.out;
    // The expected result for each unit, indexed by unit number.
    const char *results[] = {"done", "failed", "done"};
    for (int unit = 0; unit < 3; ++unit) {
        SCOPED_TRACE(unit);
        const QJsonObject entry = units[unit].toObject();
        EXPECT_EQ(entry["device"].toString(), QStringLiteral("sim:kdm9/%1").arg(unit));
        // Serials are KDM9SIM followed by the unit number in two digits, so unit 1 is KDM9SIM01.
        EXPECT_EQ(entry["serial"].toString(), QStringLiteral("KDM9SIM%1").arg(unit, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(entry["result"].toString(), QLatin1String(results[unit]));
        const std::vector<char> flash = bytes("flash-" + std::to_string(unit) + ".bin");
        // A unit that ran holds its whole flash with the example package's byte at 0x100000 + 1,
        // which is (1 * 7 + 5) & 0xFF = 12. Unit 1 must not hold it.
        EXPECT_EQ(flash.size() == 2u * 1024 * 1024 && static_cast<std::uint8_t>(flash[0x100000 + 1]) == ((7 + 5) & 0xFF),
                  unit != 1);
    }
    // The error kind says why unit 1 failed.
    EXPECT_EQ(units[1].toObject()["error"].toObject()["kind"].toString(), QStringLiteral("cannot-open"));
    EXPECT_NE(result.err.find("sim:kdm9/1 (17a7:0002) cannot be opened: Permission denied"), std::string::npos)
        << result.err;
}

// With --json every run writes exactly one document on standard output, with
// the status it ends with and, for a failure, the error's kind and text.
TEST_F(Kdmctl, JsonAlwaysGivesOneDocument)
{
    // A 400-byte image for the cases that run, and a package whose image is missing.
    write("cmd.bin", pattern(400, 1));
    write("pkg/update.v5b", "download,missing.bin,0\n");
    // ok/update.v5b names its image one folder up, as ../cmd.bin.
    write("ok/update.v5b", "download,../cmd.bin,&h10000\n");
    struct Case {
        std::vector<std::string> arguments;
        std::map<std::string, std::string> variables;
        int status;
        // An empty kind skips the error checks, both for successes and for failures whose kind is
        // not tested here.
        const char *kind; // empty for success
    };
    const Case cases[] = {
        {{"download", "--json", "nosuch.cmd"}, {}, 5, "file-error"},
        {{"update", "--json", "pkg/update.v5b"}, {}, 5, "refused"},
        {{"update", "--json", "--device", "sim:kdm9/5", "ok/update.v5b"}, {}, 3, "no-unit"},
        {{"download", "--json", "--device", "sim:kdm9/5", "cmd.bin"}, {}, 3, "no-unit"},
        {{"--json", "frob"}, {}, 2, "usage"},
        {{"capture", "--json", "shot.jpg"}, {}, 2, "usage"},
        {{"list", "--json"}, {{"KDM9_SIM_IDENTITY", "046d:c31c"}}, 3, ""},
        {{"capture", "--json", "shot.bmp"}, {{"KDM9_SIM_FPGA", "1"}}, 1, "wrong-answer"},
        {{"download", "--json", "cmd.bin"}, {{"KDM9_SIM_FAULT", "checksum-wrong"}}, 1, ""},
        {{"download", "--json", "cmd.bin"}, {}, 0, ""},
        {{"timing", "get", "--json"}, {{"KDM9_SIM_FAULT", "held-by:7"}}, 6, "held-elsewhere"},
    };
    for (const Case &c : cases) {
        // The arguments are joined with spaces to name the case in failure messages.
        std::string joined;
        for (const std::string &argument : c.arguments)
            joined += argument + " ";
        SCOPED_TRACE(joined);
        const Outcome result = run(c.arguments, c.variables);
        EXPECT_EQ(result.status, c.status) << result.err;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(result.out), &error);
        // Standard output must parse as JSON without error, whatever the status.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << result.out;
        ASSERT_TRUE(document.isObject()) << result.out;
        // The document's exitCode must equal the process's exit status.
        EXPECT_EQ(document["exitCode"].toInt(), c.status) << result.out;
        // *c.kind is false only for an empty kind.
        if (*c.kind) {
            EXPECT_EQ(document["error"]["kind"].toString().toStdString(), c.kind) << result.out;
            EXPECT_FALSE(document["error"]["text"].toString().isEmpty()) << result.out;
        }
    }
}

// A download that an interrupt finds in its stream finishes and verifies:
// its work was done, so the unit reports success and the status is 0.
TEST_F(Kdmctl, AnInterruptedDownloadThatFinishedIsASuccess)
{
    // 16000 bytes, which is 2000 reports of 8 bytes each.
    write("cmd.bin", pattern(16000, 6));
    QProcess process;
    // No signal is passed, so the helper's default is used.
    interruptWhileStreaming(process, {"download", "--json", "cmd.bin"});
    // The unit finished and verified, so the status is 0, not 130.
    EXPECT_EQ(process.exitCode(), 0);
    const QJsonObject document = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    EXPECT_EQ(document["units"].toArray()[0].toObject()["result"].toString(), QStringLiteral("done"));
    EXPECT_EQ(document["units"].toArray()[0].toObject()["percent"].toInt(), 100);
}

// A command's help lists its own options only.
TEST_F(Kdmctl, EachCommandsHelpIsItsOwn)
{
    // has lists the options that must appear in the command's Options section, and hasNot the ones
    // that must not.
    struct Case {
        const char *command;
        std::vector<std::string> has;
        std::vector<std::string> hasNot;
    };
    const Case cases[] = {
        {"capture", {"--device", "--json"}, {"--list", "--mcu-write", "--all", "--truncate"}},
        {"key", {"--list", "--device"}, {"--json", "--mcu-write", "--all"}},
        {"update", {"--mcu-write", "--truncate", "--all", "--json"}, {"--list"}},
        {"list", {"--json"}, {"--device", "--all", "--list"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        const Outcome result = run({c.command, "--help"});
        ASSERT_EQ(result.status, 0);
        // Only the text from "Options:" on is searched. If that heading is missing, find returns
        // npos and substr throws std::out_of_range.
        const std::string options = result.out.substr(result.out.find("Options:"));
        // Two leading spaces and a trailing space match the option where it is listed, not inside
        // a longer option or inside prose.
        for (const std::string &option : c.has)
            EXPECT_NE(options.find("  " + option + " "), std::string::npos) << option;
        // The same pattern must be absent for options the command does not take.
        for (const std::string &option : c.hasNot)
            EXPECT_EQ(options.find("  " + option + " "), std::string::npos) << option;
    }
}

// kdmctl's messages are English, the system's reasons in them too, whatever
// language the unit's texts are in.
TEST_F(Kdmctl, MessagesAreInOneLanguage)
{
    // Run once with LANG empty and once set to Japanese, with LANGUAGE ja both times.
    for (const char *language : {"", "ja_JP.UTF-8"}) {
        SCOPED_TRACE(language);
        // A missing package produces an error message that carries the system's reason.
        const Outcome result = run({"update", "nothing.v5b"}, {{"LANG", language}, {"LANGUAGE", "ja"}});
        EXPECT_EQ(result.status, 5);
        // The system's reason for the missing file must be in English too.
        EXPECT_NE(result.err.find("cannot read the package: cannot open nothing.v5b: No such file or directory"),
                  std::string::npos)
            << result.err;
        // Every byte must be below 0x80; a translated reason or Japanese text would show up as a
        // byte with the top bit set.
        EXPECT_TRUE(std::all_of(result.err.begin(), result.err.end(), [](char c) { return (c & 0x80) == 0; }))
            << result.err;
    }
}

// While a flash write runs the machine is kept awake by a logind "sleep"
// inhibitor, released after the verdict; without a system bus the write
// goes on all the same. logind is a mock on a private bus here.
TEST_F(Kdmctl, FlashWritesHoldASleepInhibitor)
{
    // A private bus stands in for the system bus, and it prints its address on standard output.
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    // Without dbus-daemon the test is skipped, not failed.
    if (!bus.waitForStarted() || !bus.waitForReadyRead(5000))
        GTEST_SKIP() << "no dbus-daemon (Debian package dbus)";
    // The first line dbus-daemon prints is its address.
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    QProcess logind;
    QProcessEnvironment mockEnvironment = QProcessEnvironment::systemEnvironment();
    // The mock uses the private bus as its system bus.
    mockEnvironment.insert("DBUS_SYSTEM_BUS_ADDRESS", address);
    logind.setProcessEnvironment(mockEnvironment);
    // The system's Python, which has the Debian package's module.
    const QString python = QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    // Starts python-dbusmock's logind template on the bus named by DBUS_SYSTEM_BUS_ADDRESS.
    logind.start(python, {"-m", "dbusmock", "--template", "logind", "--system"});
    QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("kdmctl-test"));
    ASSERT_TRUE(connection.isConnected());
    // Waits up to 100 × 50 ms = 5 s for the mock to take its name, giving up sooner if the mock
    // has ended.
    for (int wait = 0; wait < 100 && !connection.interface()->isServiceRegistered("org.freedesktop.login1"); ++wait) {
        if (logind.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    // If the mock's name never appears on the bus, the bus is killed and the test is skipped.
    if (!connection.interface()->isServiceRegistered("org.freedesktop.login1")) {
        bus.kill();
        GTEST_SKIP() << "no logind mock (Debian package python3-dbusmock)";
    }
    // Lists the inhibitors logind holds, each as "what|who|why|mode".
    auto inhibitors = [&connection] {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                           "org.freedesktop.login1.Manager", "ListInhibitors");
        const QDBusMessage reply = connection.call(call);
        // ListInhibitors returns an array of structures, each with four strings followed by two
        // unsigned numbers: the user id and the process id.
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        QStringList found;
        list.beginArray();
        while (!list.atEnd()) {
            QString what, who, why, mode;
            uint user = 0, pid = 0;
            list.beginStructure();
            // user and pid are read only to move past them; they are not compared.
            list >> what >> who >> why >> mode >> user >> pid;
            list.endStructure();
            found << what + "|" + who + "|" + why + "|" + mode;
        }
        list.endArray();
        return found;
    };

    // 16000 bytes, which is 2000 reports of 8 bytes each.
    write("cmd.bin", pattern(16000, 5));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KDM9_SIMULATOR", "1");
    environment.insert("KDM9_SIM_PACED", "1"); // two seconds of stream
    // The trace lets wire() count reports while kdmctl is still running.
    environment.insert("KDM9_SIM_TRACE", QString::fromStdString(file("trace-%u.log")));
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", address);
    QProcess kdmctl;
    kdmctl.setProcessEnvironment(environment);
    kdmctl.setWorkingDirectory(m_folder.path());
    // kdmctl is started directly rather than through run, so the inhibitors can be listed while it
    // writes.
    kdmctl.start(QStringLiteral(KDM_KDMCTL_PROGRAM), {"download", "cmd.bin"});
    // Waits up to 400 × 10 ms = 4 s for 100 data reports, so the write is under way.
    for (int wait = 0; wait < 400 && wire().dataReports < 100; ++wait)
        QThread::msleep(10);
    // Exactly one inhibitor, with kdmctl's who, why and mode.
    EXPECT_EQ(inhibitors(), QStringList{"sleep|kdmctl|writing the KDM-9's flash|block"});
    ASSERT_TRUE(kdmctl.waitForFinished(60000));
    EXPECT_EQ(kdmctl.exitCode(), 0);
    // The release may reach the mock after kdmctl ends, so the list is polled for up to 100 × 20
    // ms = 2 s until it is empty.
    QStringList after = inhibitors();
    for (int wait = 0; wait < 100 && !after.isEmpty(); ++wait) {
        QThread::msleep(20);
        after = inhibitors();
    }
    EXPECT_TRUE(after.isEmpty()) << after.join(", ").toStdString();

    // Each record's write takes the inhibitor afresh and gives it back at its
    // verdict: during the second record one is listed, not two.
    write("pkg/first.bin", pattern(800, 1));
    // first.bin's 800 bytes make 100 reports and second.bin's 16000 bytes make 2000.
    write("pkg/second.bin", pattern(16000, 2));
    write("pkg/update.v5b", "download,first.bin,&h10000\ndownload,second.bin,&h20000\n");
    // A fresh trace, so wire() counts only this update's reports.
    fs::remove(file("trace-0.log"));
    QProcess update;
    update.setProcessEnvironment(environment);
    update.setWorkingDirectory(m_folder.path());
    update.start(QStringLiteral(KDM_KDMCTL_PROGRAM), {"update", "pkg/update.v5b"});
    // Waits up to 600 × 10 ms = 6 s for the second flash write and 300 reports: 100 from the first
    // record and 200 into the second.
    for (int wait = 0; wait < 600 && (wire().count(kdm::code(kdm::Command::FlashWrite)) < 2 || wire().dataReports < 300);
         ++wait)
        QThread::msleep(10);
    ASSERT_EQ(wire().count(kdm::code(kdm::Command::FlashWrite)), 2u);
    // Only one inhibitor is held while the second record writes, because the first record's was
    // given back at its verdict.
    EXPECT_EQ(inhibitors(), QStringList{"sleep|kdmctl|writing the KDM-9's flash|block"});
    ASSERT_TRUE(update.waitForFinished(60000));
    EXPECT_EQ(update.exitCode(), 0) << update.readAllStandardError().toStdString();

    // No system bus: the flash is written all the same.
    const Outcome without = run({"download", "cmd.bin"}, {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    EXPECT_EQ(without.status, 0) << without.err;

    // The mock and the bus are stopped only here, after every run that lists inhibitors.
    logind.kill();
    logind.waitForFinished();
    bus.kill();
    bus.waitForFinished();
}

// The manual page and the bash completion say what --help says: every
// command, every option and every exit status, and nothing else.
TEST_F(Kdmctl, ManualPageAndCompletionAgreeWithTheHelp)
{
    // The help is the reference that the page and the completion are held to.
    const Outcome help = run({"--help"});
    ASSERT_EQ(help.status, 0);
    // Reads a whole file into a string. A missing file gives an empty string, which the checks
    // below reject.
    auto read = [](const char *path) {
        std::ifstream in(path);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    const std::string manual = read(KDM_PACKAGING_DIR "/man/kdmctl.1");
    const std::string completion = read(KDM_PACKAGING_DIR "/completion/kdmctl");
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(completion.empty());

    // Every run of the characters `alphabet` right after `start` in `text`.
    auto words = [](const std::string &text, std::string_view start, std::string_view alphabet) {
        std::set<std::string> found;
        // Each search starts one character past the last match, so overlapping starts are each
        // tried.
        for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
            const std::size_t from = at + start.size();
            const std::size_t to = text.find_first_not_of(alphabet, from);
            if (to != from)
                found.insert(text.substr(from, to - from));
        }
        return found;
    };
    // Lower-case letters and "-", so "--mcu-write" is taken whole as "mcu-write".
    constexpr std::string_view OptionLetters = "abcdefghijklmnopqrstuvwxyz-";
    // Options: "--name" in the help and the completion, "\\-\\-name" in the page.
    const std::set<std::string> helpOptions = words(help.out, "--", OptionLetters);
    // The page escapes each hyphen as "\-"; erasing the backslashes turns "\-\-json" into
    // "--json".
    std::string unescaped = manual;
    // After an erase, at points at the kept "-", and the next search begins there.
    for (std::size_t at = unescaped.find("\\-"); at != std::string::npos; at = unescaped.find("\\-", at))
        unescaped.erase(at, 1);
    // The page and the completion must name exactly the help's options, none more and none fewer.
    EXPECT_EQ(words(unescaped, "--", OptionLetters), helpOptions);
    EXPECT_EQ(words(completion, "--", OptionLetters), helpOptions);

    // Commands: "  kdmctl NAME" in the help.
    const std::set<std::string> commands = words(help.out, "\n  kdmctl ", "abcdefghijklmnopqrstuvwxyz");
    // The help must show nine commands.
    EXPECT_EQ(commands.size(), 9u);
    for (const std::string &command : commands) {
        // The page must set each command in bold on its own line; the completion only has to
        // contain it.
        EXPECT_NE(manual.find(".B " + command + "\n"), std::string::npos) << command;
        EXPECT_NE(completion.find(command), std::string::npos) << command;
    }

    // Exit statuses: "  N    meaning" in the help's last table, ".B N" and the meaning in the page.
    const std::size_t table = help.out.find("Exit status:\n");
    ASSERT_NE(table, std::string::npos);
    // 13 is the length of "Exit status:\n", so the stream begins at the table's first row.
    std::istringstream lines(help.out.substr(table + 13));
    int statuses = 0;
    // Table rows start with two spaces, and the first line that does not ends the table.
    for (std::string line; std::getline(lines, line) && line.starts_with("  ");) {
        std::istringstream fields(line);
        std::string number;
        fields >> number;
        std::string meaning;
        // The rest of the row, after the spaces that follow the number, is the meaning.
        std::getline(fields >> std::ws, meaning);
        // The page must show the number in bold with its meaning on the next line.
        EXPECT_NE(manual.find(".B " + number + "\n" + meaning + "\n"), std::string::npos) << line;
        ++statuses;
    }
    // The help's table must have as many rows as kdmctl::ExitCodeTexts has entries.
    EXPECT_EQ(statuses, static_cast<int>(kdmctl::ExitCodeTexts.size()));
}

} // namespace
} // namespace kdm::test
