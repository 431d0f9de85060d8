// C array output of kovalde-cli, compiled with the host's C compiler: its arrays, addresses and
// lengths hold the bytes of the image, per run of data and as one array with --fill.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::quoted;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Writes array NAME into NAME.bin and prints its address and length.
std::string dump_program(const std::vector<std::string>& names) {
    std::string text = "#include <stdio.h>\n";
    for (const std::string& name : names)
        text += "extern const unsigned char " + name + "[];\nextern const unsigned long " + name +
                "_address, " + name + "_length;\n";
    text += "int main(void) {\n    FILE* out;\n";
    for (const std::string& name : names)
        text += "    printf(\"%lx %lu\\n\", " + name + "_address, " + name + "_length);\n" +
                "    out = fopen(\"" + name + ".bin\", \"wb\");\n    fwrite(" + name + ", 1, " +
                name + "_length, out);\n    fclose(out);\n";
    return text + "    return 0;\n}\n";
}

class CArrayCompiled : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v cc >/dev/null") != 0)
            GTEST_SKIP() << "no C compiler (cc) is installed";
        write_file(folder_ / "a.bin", testing::random_bytes(29, 1));
        write_file(folder_ / "b.bin", testing::random_bytes(40, 2));
    }

    // kovalde-cli, then the C file compiled with a program that dumps `names`; its output.
    std::string compiled(const std::string& arguments, const std::string& c_file,
                         const std::vector<std::string>& names) {
        const testing::CliRun ours =
            testing::run_in_folder(folder_.path(), quoted(KOVALDE_CLI_PATH) + " " + arguments);
        EXPECT_EQ(ours.status, 0) << ours.err;
        write_file(folder_ / "dump.c", dump_program(names));
        const testing::CliRun built = testing::run_in_folder(
            folder_.path(), "cc -std=c89 -pedantic -Wall -Werror -o dump dump.c " + c_file);
        EXPECT_EQ(built.status, 0) << built.err << read_file(folder_ / c_file);
        const testing::CliRun run = testing::run_in_folder(folder_.path(), "./dump");
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }

    TempFolder folder_;
};

TEST_F(CArrayCompiled, OneArrayForEachRunNamedAfterTheOutput) {
    const std::string shown = compiled("-o my-fw.v2.c --at 0x8000 a.bin --at 0x9003 b.bin",
                                       "my-fw.v2.c", {"my_fw_v2", "my_fw_v2_1"});
    EXPECT_EQ(shown, "8000 29\n9003 40\n");
    EXPECT_EQ(read_file(folder_ / "my_fw_v2.bin"), read_file(folder_ / "a.bin"));
    EXPECT_EQ(read_file(folder_ / "my_fw_v2_1.bin"), read_file(folder_ / "b.bin"));
}

TEST_F(CArrayCompiled, WithFillOneArrayHoldsTheWholeImage) {
    const std::string shown = compiled(
        "-O c-array --c-name 9lives --fill 0x5A -o - --at 0x8000 a.bin --at 0x8040 b.bin "
        ">out.c",
        "out.c", {"image_9lives"});
    EXPECT_EQ(shown, "8000 104\n");
    const std::string filled =
        read_file(folder_ / "a.bin") + std::string(0x40 - 29, 'Z') + read_file(folder_ / "b.bin");
    EXPECT_EQ(read_file(folder_ / "image_9lives.bin"), filled);
}

TEST_F(CArrayCompiled, OneInputBesideItself) {
    write_file(folder_ / "boot.hex", std::string(":03001000010203E7\n:00000001FF\n"));
    const std::string shown = compiled("-O c-array boot.hex", "boot.c", {"boot"});
    EXPECT_EQ(shown, "10 3\n");
    EXPECT_EQ(read_file(folder_ / "boot.bin"), std::string("\x01\x02\x03"));
}

// One filled array takes the data in address order: a text that holds it out of order is gathered
// into the image first.
TEST_F(CArrayCompiled, FilledArrayOfATextOutOfAddressOrder) {
    write_file(folder_ / "boot.hex",
               std::string(":03001000010203E7\n:02000000AABB99\n:00000001FF\n"));
    const std::string shown =
        compiled("-O c-array --fill 0 -o boot.c boot.hex", "boot.c", {"boot"});
    EXPECT_EQ(shown, "0 19\n");
    EXPECT_EQ(read_file(folder_ / "boot.bin"),
              std::string("\xAA\xBB") + std::string(14, '\0') + "\x01\x02\x03");
}

// A name that some dialect takes for a keyword gets a suffix, so the array compiles as every C from
// C89 to C23, as GNU C and as C++.
TEST_F(CArrayCompiled, NamesCompileInEveryDialectOfCAndCxx) {
    const char* const dialects[] = {"cc -std=c89 -pedantic", "cc -std=gnu89",        "cc -std=c99",
                                    "cc -std=c11",           "cc -std=gnu17",        "cc -std=c2x",
                                    "c++ -x c++ -std=c++98", "c++ -x c++ -std=c++20"};
    for (const char* name :
         {"asm", "switch", "typeof", "class", "and", "co_await", "char8_t", "restrict", "main"}) {
        SCOPED_TRACE(name);
        const testing::CliRun ours = testing::run_in_folder(
            folder_.path(), quoted(KOVALDE_CLI_PATH) + " -O c-array --c-name " + name +
                                " -o out.c --at 0x8000 a.bin");
        ASSERT_EQ(ours.status, 0) << ours.err;
        EXPECT_NE(read_file(folder_ / "out.c").find(std::string(name) + "_image[]"),
                  std::string::npos);
        for (const char* dialect : dialects) {
            const testing::CliRun built = testing::run_in_folder(
                folder_.path(), std::string(dialect) + " -Wall -Werror -fsyntax-only out.c");
            EXPECT_EQ(built.status, 0) << dialect << "\n" << built.err;
        }
    }
}

// Names that C would not take as they are: a keyword, main, one that starts with a digit or '_'.
TEST_F(CArrayCompiled, NamesThatCWouldNotTakeAreMadeIdentifiers) {
    for (const auto& [arguments, name] : std::vector<std::pair<std::string, std::string>>{
             {"-o int.c", "int_image"},
             {"-o main.c", "main_image"},
             {"-O c-array --c-name while -o w.c", "while_image"},
             {"-o 2nd-stage.c", "image_2nd_stage"},
             {"-o _boot.c", "image__boot"}}) {
        SCOPED_TRACE(arguments);
        const std::string c_file = arguments.substr(arguments.rfind(' ') + 1);
        EXPECT_EQ(compiled(arguments + " --at 0x8000 a.bin", c_file, {name}), "8000 29\n");
    }
}

}  // namespace
}  // namespace kovalde
