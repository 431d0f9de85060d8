// kovalde-cli --info: the text for people, held to an exact expected text; the JSON for scripts,
// parsed back by Python's json module and held to sums that Python computes itself from the
// bytes the test put at each address (zlib.crc32, the eight words added up); failures among good
// files; names that no terminal or JSON text could take as they are.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/elf_builder.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::Bytes;
using testing::CliRun;
using testing::quoted;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Two ranges: a Cortex-M vector table whose eight words sum to zero at 0x08000000, and four bytes
// at 0x08000100; the start address 0x080000C1.
constexpr const char kTwoRangesHex[] =
    ":020000040800F2\r\n"
    ":1000000000100010C1000008C5000008C70000086B\r\n"
    ":10001000000000000000000000000000B3EDFFD76A\r\n"
    ":04010000DEADBEEFC3\r\n"
    ":04000005080000C12E\r\n"
    ":00000001FF\r\n";

class CliInfo : public ::testing::Test {
  protected:
    // kovalde-cli in the test's folder, with a folder of its own for temporary files.
    CliRun run(const std::string& arguments) {
        return testing::run_in_folder(folder.path(), "TMPDIR=" + quoted(scratch.path().string()) +
                                                         " " + quoted(KOVALDE_CLI_PATH) + " " +
                                                         arguments);
    }

    // Python checks the JSON that kovalde-cli wrote to `document`; its assertions name what
    // differs. The program gets `doc`, the parsed document, and `zlib`, `struct` and `json`.
    ::testing::AssertionResult python_check(const std::string& program,
                                            const std::string& document = "json.out") {
        const std::string script =
            "import json, struct, zlib\n"
            "doc = json.load(open('" +
            document + "', encoding='utf-8'))\n" + program;
        const CliRun result = testing::run_in_folder(folder.path(), "python3 -c " + quoted(script));
        if (result.status == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << result.out << result.err;
    }

    void TearDown() override {
        EXPECT_EQ(scratch.names(), std::vector<std::string>{}) << "temporary files were left";
    }

    TempFolder folder;
    TempFolder scratch;
};

TEST_F(CliInfo, ShowsRangesTheWholeImageTheStartAddressAndTheLpcWord) {
    write_file(folder / "fw.hex", std::string(kTwoRangesHex));
    const std::string expected =
        "fw.hex: Intel HEX\n"
        "  START       END               SIZE  CRC-32\n"
        "  0x08000000  0x0800001F          32  0x31041EB6\n"
        "  0x08000100  0x08000103           4  0x7C9CA35A\n"
        "  0x08000000  0x08000103         260  0x8F274D52  the whole image, gaps 0xFF\n"
        "  data           36 bytes in 2 ranges\n"
        "  start address  0x080000C1\n"
        "  LPC checksum   valid: the eight words at 0x08000000 sum to zero (cortex-m and arm7 "
        "alike)\n";
    const CliRun result = run("--info -I ihex fw.hex");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, expected);
    // It writes nothing.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"fw.hex"});

    // From standard input, the same but for the name.
    const CliRun piped = run("--info -I ihex - <fw.hex");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, "-" + expected.substr(expected.find(':')));
}

// The whole image's CRC-32 is that of the .bin that -O binary writes, with any fill.
TEST_F(CliInfo, WholeImageCrcIsThatOfTheBinaryImage) {
    write_file(folder / "fw.hex", std::string(kTwoRangesHex));
    for (const char* fill : {"0xFF", "0x00", "0x5A"}) {
        SCOPED_TRACE(fill);
        ASSERT_EQ(run(std::string("-I ihex -O binary --fill ") + fill + " -o fw.bin fw.hex").status,
                  0);
        const CliRun json =
            run(std::string("--info --json -I ihex --fill ") + fill + " fw.hex >json.out");
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_TRUE(
            python_check("image = open('fw.bin', 'rb').read()\n"
                         "got = doc[0]['image']\n"
                         "assert got['crc32'] == zlib.crc32(image), got\n"
                         "assert got['size'] == len(image), got\n"
                         "assert got['fill'] == " +
                         std::string(fill) + ", got\n"));
    }
}

// The same data in each input format, and a binary file at --base, read back through JSON and
// held to Python's own sums of the bytes the test put at each address.
TEST_F(CliInfo, JsonOfEachInputFormatHoldsPythonsSums) {
    if (std::system("command -v srec_cat >/dev/null") != 0)
        GTEST_SKIP() << "srec_cat is not installed (scripts/install-deps.sh)";
    // Three ranges; the first too short for the LPC words.
    const Bytes a = testing::random_bytes(20, 1);
    const Bytes b = testing::random_bytes(70000, 2);
    const Bytes c = testing::random_bytes(3, 3);
    write_file(folder / "a.bin", a);
    write_file(folder / "b.bin", b);
    write_file(folder / "c.bin", c);
    const std::string pieces =
        "a.bin -binary -offset 0x0800FFF0 b.bin -binary -offset 0x08010010 c.bin -binary "
        "-offset 0x08030000";
    ASSERT_EQ(testing::run_in_folder(folder.path(), "srec_cat " + pieces +
                                                        " -o fw.hex -intel "
                                                        "-execution-start-address 0x08010011")
                  .status,
              0);
    ASSERT_EQ(testing::run_in_folder(folder.path(), "srec_cat " + pieces +
                                                        " -o fw.srec -motorola "
                                                        "-execution-start-address 0x08010011")
                  .status,
              0);
    // An ELF file with the same three pieces as segments, out of address order in the file.
    testing::ElfSpec spec;
    spec.entry = 0x08010011;
    spec.segments = {{0x2000, 0x08010010, b.size()},
                     {0x100, 0x0800FFF0, a.size()},
                     {0x200, 0x08030000, c.size()}};
    Bytes elf = testing::build_elf(spec, 0x2000 + b.size());
    std::copy(a.begin(), a.end(), elf.begin() + 0x100);
    std::copy(c.begin(), c.end(), elf.begin() + 0x200);
    std::copy(b.begin(), b.end(), elf.begin() + 0x2000);
    write_file(folder / "fw.elf", elf);

    // -I applies to every file of a run: a run for each format.
    for (const char* arguments :
         {"-I ihex fw.hex >hex.json", "-I srec fw.srec >srec.json", "-I elf fw.elf >elf.json",
          "--base 0x08010010 b.bin --fill 0x00 >bin.json"}) {
        const CliRun result = run(std::string("--info --json ") + arguments);
        ASSERT_EQ(result.status, 0) << arguments << "\n" << result.err;
        EXPECT_EQ(result.err, "") << arguments;
    }
    EXPECT_TRUE(python_check(R"(
def piece(name, address):
    data = open(name, 'rb').read()
    return {'start': address, 'end': address + len(data) - 1, 'size': len(data),
            'crc32': zlib.crc32(data)}, data

def expect(document, file, fmt, pieces, fill, start):
    got = json.load(open(document, encoding='utf-8'))
    assert len(got) == 1, got
    got = got[0]
    assert got['file'] == file and got['format'] == fmt, got
    ranges = [piece(name, address) for name, address in pieces]
    assert got['ranges'] == [r for r, _ in ranges], (got['ranges'], ranges)
    low, high = ranges[0][0]['start'], ranges[-1][0]['end']
    image = bytearray([fill]) * (high - low + 1)
    for r, data in ranges:
        image[r['start'] - low:r['end'] - low + 1] = data
    assert got['image'] == {'start': low, 'end': high, 'size': len(image), 'fill': fill,
                            'crc32': zlib.crc32(image)}, got['image']
    assert got['data_size'] == sum(r['size'] for r, _ in ranges), got
    assert got['start_address'] == start, got
    lpc = got['lpc']
    if ranges[0][0]['size'] < 32:
        assert lpc == {'state': 'not present'}, lpc
    else:
        words = struct.unpack('<8I', bytes(image[:32]))
        total = sum(words) & 0xFFFFFFFF
        assert lpc['sum'] == total and lpc['address'] == low, lpc
        assert lpc['state'] == ('valid' if total == 0 else 'invalid'), lpc
        assert (lpc['cortex_m_word7'] + total - words[7]) & 0xFFFFFFFF == 0, lpc
        assert (lpc['arm7_word5'] + total - words[5]) & 0xFFFFFFFF == 0, lpc

three = [('a.bin', 0x0800FFF0), ('b.bin', 0x08010010), ('c.bin', 0x08030000)]
expect('hex.json', 'fw.hex', 'ihex', three, 0xFF, 0x08010011)
expect('srec.json', 'fw.srec', 'srec', three, 0xFF, 0x08010011)
expect('elf.json', 'fw.elf', 'elf', three, 0xFF, 0x08010011)
expect('bin.json', 'b.bin', 'binary', [('b.bin', 0x08010010)], 0x00, None)
)",
                             "hex.json"));
}

// A vector table of each family, hand-worked: Cortex-M keeps the checksum in word 7, ARM7 in word
// 5, each the two's complement of the sum of the other seven; a table one off is not valid.
TEST_F(CliInfo, TellsAValidLpcWordOfEachFamilyFromAWrongOne) {
    // Cortex-M: stack top, reset, NMI, HardFault, MemManage, BusFault, UsageFault, checksum.
    // 0x10002000 + 0x1D5 + 0x1DD + 0x1DF + 0x1E1 + 0x1E3 + 0x1E5 = 0x10002B3A.
    const std::vector<std::uint32_t> cortex_m = {0x10002000, 0x000001D5, 0x000001DD, 0x000001DF,
                                                 0x000001E1, 0x000001E3, 0x000001E5, 0xEFFFD4C6};
    // ARM7: eight branches "LDR PC, [PC, #0x18]" (0xE59FF018) but word 5: 7 * 0xE59FF018 =
    // 0x475F90A8 (mod 2^32), so word 5 is 0xB8A06F58.
    std::vector<std::uint32_t> arm7(8, 0xE59FF018);
    arm7[5] = 0xB8A06F58;
    std::vector<std::uint32_t> wrong = cortex_m;
    wrong[7] += 1;
    const auto write_table = [&](const std::string& name, const std::vector<std::uint32_t>& words) {
        Bytes bytes;
        for (const std::uint32_t word : words) {
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<std::uint8_t>(word >> shift));
        }
        bytes.resize(64, 0x00);
        write_file(folder / name, bytes);
    };
    write_table("cortex-m.bin", cortex_m);
    write_table("arm7.bin", arm7);
    write_table("wrong.bin", wrong);
    const CliRun result = run("--info --json cortex-m.bin arm7.bin wrong.bin >json.out");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(python_check(R"(
states = [(o['file'], o['lpc']['state']) for o in doc]
assert states == [('cortex-m.bin', 'valid'), ('arm7.bin', 'valid'), ('wrong.bin', 'invalid')], states
wrong = doc[2]['lpc']
assert wrong['sum'] == 1, wrong
assert wrong['cortex_m_word7'] == 0xEFFFD4C6, wrong
assert wrong['arm7_word5'] == 0x000001E2, wrong
)"));
    const CliRun text = run("--info wrong.bin");
    EXPECT_NE(text.out.find("  LPC checksum   not valid: the eight words at 0x00000000 sum to "
                            "0x00000001\n                 (cortex-m word 7 would be 0xEFFFD4C6, "
                            "arm7 word 5 0x000001E2)\n"),
              std::string::npos)
        << text.out;
}

// A file that cannot be read and ones that are not valid (a bad checksum; a byte given twice with
// two values) get the line that a conversion of them gets, and the files around them are still
// shown; JSON stays one valid document.
// Without -I each file is read in the format that any run recognises: by its name's extension,
// else by its content (the ELF magic number, a text of HEX or S-record lines), else as raw bytes;
// -I still decides for every file.
TEST_F(CliInfo, RecognisesEachFilesFormatWithoutDashI) {
    write_file(folder / "fw.HEX", std::string(kTwoRangesHex));
    write_file(folder / "fw.s19", std::string("S107000001020304EE\r\nS9030000FC\r\n"));
    write_file(folder / "fw.img", testing::build_elf(testing::ElfSpec{}, 0x200));
    write_file(folder / "raw", std::string(kTwoRangesHex));
    const CliRun json = run("--info --json fw.HEX fw.s19 fw.img raw missing.hex >json.out");
    EXPECT_EQ(json.status, 1);
    EXPECT_TRUE(python_check(R"(
assert [o['format'] for o in doc] == ['ihex', 'srec', 'elf', 'ihex', None], doc
assert doc[0]['data_size'] == 36 and doc[1]['data_size'] == 4, doc
assert doc[3]['data_size'] == 36, doc[3]
)"));
    const CliRun forced = run("--info --json -I binary fw.HEX >json.out");
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(python_check("assert doc[0]['format'] == 'binary', doc\n"));
}

// An error's text goes into JSON escaped, whatever it holds: here the name of a folder for
// temporary files that cannot hold the image, with a quote, a backslash and a line break.
TEST_F(CliInfo, AnErrorsTextIsEscapedInJson) {
    const std::string odd = (folder / "no \"such\\ folder\n").string();
    const CliRun result = testing::run_in_folder(
        folder.path(), "printf abc | TMPDIR=" + quoted(odd) + " " + quoted(KOVALDE_CLI_PATH) +
                           " --info --json - >json.out");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(python_check(R"(
assert doc[0]['error'].startswith('ERRO AO LER O ARQUIVO: '), doc
assert 'no "such\\ folder\n' in doc[0]['error'], doc
)"));
}

TEST_F(CliInfo, FailuresAmongGoodFilesAreReportedAsAConversionReportsThem) {
    write_file(folder / "good.hex", std::string(kTwoRangesHex));
    write_file(folder / "bad.hex", std::string(":0400000001020304F1\r\n:00000001FF\r\n"));
    write_file(folder / "twice.hex",
               std::string(":0400000001020304F2\r\n:0100010009F5\r\n:00000001FF\r\n"));
    const auto conversion_error = [&](const std::string& file) {
        return run("-I ihex -O binary -o out.bin " + file).err;
    };
    const std::string expected_err = conversion_error("missing.hex") + conversion_error("bad.hex") +
                                     conversion_error("twice.hex");
    ASSERT_NE(expected_err.find("missing.hex: NAO FOI POSSIVEL ABRIR O ARQUIVO"),
              std::string::npos);
    ASSERT_NE(expected_err.find("bad.hex: ARQUIVO .HEX INVALIDO: line 1: "), std::string::npos);
    ASSERT_NE(expected_err.find("twice.hex: ARQUIVO .HEX INVALIDO: line 2: data at 0x00000001 is "
                                "09, but line 1 gave it 02"),
              std::string::npos);

    const std::string files = " good.hex missing.hex bad.hex twice.hex good.hex";
    const CliRun text = run("--info -I ihex" + files);
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err, expected_err);
    const std::string one = run("--info -I ihex good.hex").out;
    EXPECT_EQ(text.out, one + "\n" + one);

    const CliRun json = run("--info --json -I ihex" + files + " >json.out");
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.err, expected_err);
    EXPECT_TRUE(python_check(R"(
assert [o['file'] for o in doc] == ['good.hex', 'missing.hex', 'bad.hex', 'twice.hex',
                                   'good.hex'], doc
assert doc[0] == doc[4] and 'error' not in doc[0], doc
assert doc[1]['error'].startswith('NAO FOI POSSIVEL ABRIR O ARQUIVO: '), doc[1]
assert doc[2]['error'].startswith('ARQUIVO .HEX INVALIDO: line 1: '), doc[2]
assert doc[3]['error'].startswith('ARQUIVO .HEX INVALIDO: line 2: '), doc[3]
assert set(doc[1]) == {'file', 'format', 'error'}, doc[1]
)"));
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{"bad.hex", "good.hex", "json.out", "twice.hex"}));
}

// A name with a line break, a control character, an escape and a byte that is not UTF-8: one
// line on standard error, and a JSON string that Python reads back as the name, the invalid
// byte as U+FFFD.
TEST_F(CliInfo, NamesWithControlCharactersStayValidJson) {
    const std::string name = "fw\n\x01\x1B[2J\"\\\xFF.bin";
    write_file(folder / name, Bytes{1, 2, 3});
    const CliRun result =
        run("--info --json " + quoted(name) + " nowhere" + quoted(name) + " >json.out");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "kovalde-cli: $'nowhere"
              "fw\\n\\x01\\x1B[2J\"\\\\\\xFF.bin': NAO FOI POSSIVEL "
              "ABRIR O ARQUIVO: No such file or directory\n");
    EXPECT_TRUE(python_check(R"(
name = 'fw\n\x01\x1b[2J"\\\ufffd.bin'
assert [o['file'] for o in doc] == [name, 'nowhere' + name], doc
assert doc[0]['ranges'] == [{'start': 0, 'end': 2, 'size': 3, 'crc32': zlib.crc32(b'\1\2\3')}]
raw = open('json.out', 'rb').read()
assert all(b >= 0x20 for b in raw.replace(b'\n', b'')), raw
)"));
}

}  // namespace
}  // namespace kovalde
