// What the output path names decides how the text gets there: a regular file is replaced whole
// (through any links, keeping its permissions), a device or a pipe is written into, anything else
// is refused. Each kind is made for real in a temporary folder.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/run/conversion.h"
#include "tests/support/conversions.h"
#include "tests/support/elf_builder.h"
#include "tests/support/old_output.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

namespace stdfs = std::filesystem;
using testing::Bytes;
using testing::names_in;
using testing::random_bytes;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

using testing::kOldHex;

struct stat status_of(const stdfs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
    return info;
}

class OutputTarget : public ::testing::Test {
  protected:
    void SetUp() override { write_file(input_, input_bytes_); }

    // Makes a device node in the test's folder, or skips where that is not allowed.
    void make_device(const stdfs::path& path, mode_t type, unsigned major, unsigned minor) {
        if (::mknod(path.c_str(), type | 0666, makedev(major, minor)) != 0)
            GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    }

    TempFolder folder_;
    stdfs::path input_ = folder_ / "app.bin";
    Bytes input_bytes_ = random_bytes(70000, 21);
};

// ---------------------------------------------------------------------------------------------
// Links

TEST_F(OutputTarget, ALinkIsFollowedAndStaysALink) {
    stdfs::create_directory(folder_ / "real");
    write_file(folder_ / "real" / "app.hex", kOldHex);
    stdfs::create_symlink("real/app.hex", folder_ / "second");
    stdfs::create_symlink("second", folder_ / "app.hex");  // a chain of two relative links

    const Outcome outcome = convert_file(input_);

    ASSERT_TRUE(outcome.ok()) << outcome.text() << ": " << outcome.reason;
    EXPECT_TRUE(stdfs::is_symlink(folder_ / "app.hex"));
    EXPECT_TRUE(stdfs::is_symlink(folder_ / "second"));
    EXPECT_EQ(read_file(folder_ / "real" / "app.hex"), hex_of(input_bytes_));
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"app.bin", "app.hex", "real", "second"}));
    EXPECT_EQ(names_in(folder_ / "real"), (std::vector<std::string>{"app.hex"}));
}

TEST_F(OutputTarget, ADanglingLinkGetsTheFileItPointsTo) {
    stdfs::create_directory(folder_ / "real");
    stdfs::create_symlink(folder_ / "real" / "new.hex", folder_ / "app.hex");

    const Outcome outcome = convert_file(input_);

    ASSERT_TRUE(outcome.ok()) << outcome.text() << ": " << outcome.reason;
    EXPECT_TRUE(stdfs::is_symlink(folder_ / "app.hex"));
    EXPECT_EQ(read_file(folder_ / "real" / "new.hex"), hex_of(input_bytes_));
    EXPECT_EQ(names_in(folder_ / "real"), (std::vector<std::string>{"new.hex"}));
}

// ---------------------------------------------------------------------------------------------
// Permissions

TEST_F(OutputTarget, AReplacedFileKeepsItsPermissionsAndOwner) {
    const stdfs::path output = folder_ / "app.hex";
    write_file(output, kOldHex);
    ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
    const bool chowned = geteuid() == 0 && ::chown(output.c_str(), 1234, 5678) == 0;

    ASSERT_TRUE(convert_file(input_).ok());

    const struct stat info = status_of(output);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (chowned) {
        EXPECT_EQ(info.st_uid, 1234u);
        EXPECT_EQ(info.st_gid, 5678u);
    }
    EXPECT_EQ(read_file(output), hex_of(input_bytes_));
}

// Without a write bit for its owner a file is refused, by root too, also behind a link.
TEST_F(OutputTarget, AReadOnlyFileIsRefusedAndKept) {
    const stdfs::path real = folder_ / "real.hex";
    write_file(real, kOldHex);
    ASSERT_EQ(::chmod(real.c_str(), 0444), 0);
    stdfs::create_symlink("real.hex", folder_ / "linked.hex");

    for (const stdfs::path& output : {real, folder_ / "linked.hex"}) {
        const Outcome outcome = convert_file(input_, output);
        EXPECT_EQ(outcome.kind, OutcomeKind::WriteFailed) << output << ": " << outcome.text();
        EXPECT_EQ(outcome.reason, std::strerror(EACCES)) << output;
    }
    EXPECT_EQ(read_file(real), kOldHex);
    EXPECT_EQ(status_of(real).st_mode & 07777, 0444u);
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"app.bin", "linked.hex", "real.hex"}));
}

// ---------------------------------------------------------------------------------------------
// Devices, pipes and sockets

TEST_F(OutputTarget, ACharacterDeviceIsWrittenIntoAndStaysADevice) {
    const stdfs::path null_device = folder_ / "null";
    make_device(null_device, S_IFCHR, 1, 3);
    if (IsSkipped())
        return;

    const Outcome outcome = convert_file(input_, null_device);

    EXPECT_TRUE(outcome.ok()) << outcome.text() << ": " << outcome.reason;
    EXPECT_TRUE(S_ISCHR(status_of(null_device).st_mode));
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"app.bin", "null"}));
}

TEST_F(OutputTarget, AFullDeviceIsAWriteErrorAndStaysADevice) {
    const stdfs::path full_device = folder_ / "full";
    make_device(full_device, S_IFCHR, 1, 7);
    if (IsSkipped())
        return;

    const Outcome outcome = convert_file(input_, full_device);

    EXPECT_EQ(outcome.kind, OutcomeKind::WriteFailed) << outcome.text();
    EXPECT_EQ(outcome.reason, std::strerror(ENOSPC));
    EXPECT_TRUE(S_ISCHR(status_of(full_device).st_mode));
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"app.bin", "full"}));
}

TEST_F(OutputTarget, APipeGetsTheWholeText) {
    const stdfs::path fifo = folder_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    // The reader opens the pipe once the run opens it for writing, and reads to its end.
    auto received = std::async(std::launch::async, [&] {
        std::ifstream in(fifo, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    });

    const Outcome outcome = convert_file(input_, fifo);

    EXPECT_TRUE(outcome.ok()) << outcome.text() << ": " << outcome.reason;
    EXPECT_EQ(received.get(), hex_of(input_bytes_));
    EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode));
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"app.bin", "pipe"}));
}

TEST_F(OutputTarget, ABlockDeviceIsRefusedUntouched) {
    const stdfs::path block_device = folder_ / "disk";
    make_device(block_device, S_IFBLK, 7, 0);
    if (IsSkipped())
        return;

    const Outcome outcome = convert_file(input_, block_device);

    EXPECT_EQ(outcome.kind, OutcomeKind::CreateFailed) << outcome.text();
    EXPECT_FALSE(outcome.reason.empty());
    EXPECT_TRUE(S_ISBLK(status_of(block_device).st_mode));
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"app.bin", "disk"}));
}

// The refusal names the output that the socket cannot take: a .hex, or a .bin image.
TEST_F(OutputTarget, ASocketIsRefused) {
    write_file(folder_ / "in.hex", encode_hex(input_bytes_.data(), input_bytes_.size()));
    ConversionRequest to_binary;
    to_binary = request_of(InputFormat::Ihex, OutputFormat::Binary);
    for (const auto& [name, binary] :
         {std::pair<const char*, bool>{"app.hex", false}, {"in.bin", true}}) {
        const stdfs::path socket_path = folder_ / name;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, socket_path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

        const Outcome outcome = binary
                                    ? convert_file(ConversionInput(folder_ / "in.hex"), to_binary)
                                    : convert_file(input_);
        ::close(fd);

        EXPECT_EQ(outcome.kind, OutcomeKind::CreateFailed) << outcome.text();
        EXPECT_EQ(outcome.reason,
                  std::string("a socket cannot take a ") + (binary ? ".bin" : ".hex"));
        EXPECT_TRUE(S_ISSOCK(status_of(socket_path).st_mode));
    }
    EXPECT_EQ(folder_.names(),
              (std::vector<std::string>{"app.bin", "app.hex", "in.bin", "in.hex"}));
}

// ---------------------------------------------------------------------------------------------
// Names the file system cannot hold are refused before the input is read.

TEST_F(OutputTarget, ANameLongerThanTheFolderAllowsIsRefusedUpFront) {
    const long name_max = ::pathconf(folder_.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(name_max, 4);
    // The input's name fits; the .hex added to it does not.
    const stdfs::path input = folder_ / std::string(static_cast<std::size_t>(name_max), 'a');
    write_file(input, input_bytes_);
    const stdfs::path too_long_path =
        folder_ / std::string(5000, 'd') / "app.hex";  // longer than PATH_MAX

    bool read_anything = false;
    const auto progress = [&](std::uint64_t) { read_anything = true; };
    const Outcome by_name = convert_file(input, EncoderOptions{}, progress);
    const Outcome by_path = convert_file(input_, too_long_path, EncoderOptions{}, progress);

    EXPECT_EQ(by_name.kind, OutcomeKind::CreateFailed) << by_name.text();
    EXPECT_EQ(by_name.reason, std::strerror(ENAMETOOLONG));
    EXPECT_EQ(by_path.kind, OutcomeKind::CreateFailed) << by_path.text();
    EXPECT_EQ(by_path.reason, std::strerror(ENAMETOOLONG));
    EXPECT_FALSE(read_anything);
    EXPECT_EQ(folder_.names().size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Standard output, or any open file, that is the input itself is refused before a byte is written.

TEST_F(OutputTarget, AnOpenFileThatIsTheInputIsRefused) {
    for (const int flags : {O_RDWR, O_WRONLY | O_APPEND}) {
        const int fd = ::open(input_.c_str(), flags);
        ASSERT_GE(fd, 0);
        const int saved = ::dup(STDOUT_FILENO);
        ASSERT_EQ(::dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
        auto out = fs::File::standard_output();
        const Outcome outcome = convert_to(input_, out);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        ::close(fd);

        EXPECT_EQ(outcome.kind, OutcomeKind::OutputIsInput) << "flags " << flags;
        EXPECT_TRUE(read_file(input_) == std::string(input_bytes_.begin(), input_bytes_.end()))
            << "flags " << flags;
    }
}

// ---------------------------------------------------------------------------------------------
// A new output's permissions follow the umask, as the shell's ">" would make it.

class Umask {
  public:
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;
    ~Umask() { ::umask(saved_); }

  private:
    mode_t saved_;
};

TEST_F(OutputTarget, ANewFileFollowsTheUmask) {
    write_file(folder_ / "in.hex", encode_hex(input_bytes_.data(), input_bytes_.size()));
    ConversionRequest to_binary;
    to_binary = request_of(InputFormat::Ihex, OutputFormat::Binary);
    for (const auto& [mask, mode] :
         {std::pair<mode_t, mode_t>{022, 0644}, {077, 0600}, {0, 0666}}) {
        Umask umask(mask);
        ASSERT_TRUE(convert_file(input_).ok());
        ASSERT_TRUE(convert_file(ConversionInput(folder_ / "in.hex"), to_binary).ok());
        EXPECT_EQ(status_of(folder_ / "app.hex").st_mode & 07777, mode) << "umask " << mask;
        EXPECT_EQ(status_of(folder_ / "in.bin").st_mode & 07777, mode) << "umask " << mask;
        stdfs::remove(folder_ / "app.hex");
        stdfs::remove(folder_ / "in.bin");
    }
}

// ---------------------------------------------------------------------------------------------
// An input that changes under the run, for every pair of formats and every kind of output.

ConversionRequest request_for(InputFormat input, OutputFormat output) {
    ConversionRequest request = request_of(input, output);
    return request;
}

// Two inputs of one size and one layout, with other bytes: the same ELF headers, or HEX text
// with the same records, so that only the content tells them apart.
std::pair<Bytes, Bytes> two_versions(InputFormat format, std::size_t size) {
    if (format == InputFormat::Ihex) {
        const Bytes a = random_bytes(size, 24);
        const Bytes b = random_bytes(size, 25);
        const std::string first = encode_hex(a.data(), a.size());
        const std::string second = encode_hex(b.data(), b.size());
        return {Bytes(first.begin(), first.end()), Bytes(second.begin(), second.end())};
    }
    if (format == InputFormat::Elf) {
        testing::ElfSpec spec;
        spec.entry = 0x08000000;
        // Two segments in the order of their addresses and a third before them in the file.
        spec.segments = {{0x10000, 0x08000000, size / 2},
                         {0x10000 + size / 2, 0x08100000, size / 2},
                         {0x1000, 0x07000000, 0x800}};
        const Bytes first = testing::build_elf(spec, 0x10000 + size);
        Bytes second = first;
        for (std::size_t i = 0x1000; i < second.size(); ++i)
            second[i] = static_cast<std::uint8_t>(second[i] ^ 0x5A);
        return {first, second};
    }
    return {random_bytes(size, 22), random_bytes(size, 23)};
}

enum class OutputKind { File, Pipe, NullDevice };

struct ChangeCase {
    const char* name;
    InputFormat input;
    OutputFormat output;
    OutputKind kind;
    // Gathered into an image first, by a step that keeps all of it.
    bool through_image = false;
    // HEX text whose third record gives the first one's bytes again, so that a text output
    // gathers it into an image first.
    bool goes_back = false;
};

void PrintTo(const ChangeCase& c, std::ostream* out) {
    *out << c.name;
}

class InputChangedUnderTheRun : public ::testing::TestWithParam<ChangeCase> {
  protected:
    void SetUp() override {
        if (GetParam().kind == OutputKind::Pipe) {
            ASSERT_EQ(::mkfifo(output_.c_str(), 0600), 0) << std::strerror(errno);
            // The reader takes whatever the run writes into the pipe, to its end.
            received_ = std::async(std::launch::async, [this] {
                std::ifstream in(output_, std::ios::binary);
                return std::string(std::istreambuf_iterator<char>(in), {});
            });
        } else if (GetParam().kind == OutputKind::NullDevice) {
            if (::mknod(output_.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
        } else {
            write_file(output_, kOldHex);
        }
    }

    void TearDown() override {
        if (received_.valid()) {
            release_reader();
            received_.wait();
        }
    }

    // A run that never opened its output leaves the reader waiting: let it go.
    void release_reader() {
        const int writer = ::open(output_.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }

    // What the run left at its output: the old file, or what went down the pipe.
    void expect_output_untouched() {
        if (GetParam().kind == OutputKind::File) {
            EXPECT_EQ(read_file(output_), kOldHex);
        }
        if (GetParam().kind == OutputKind::Pipe) {
            // A run through the image compares its inputs before it opens a stream at all.
            release_reader();
            const std::string received = received_.get();
            // An image goes out only once the input was found unchanged, and so does text made
            // from one (a step's, or of records that go back); other text as it is made.
            if (GetParam().output == OutputFormat::Binary || GetParam().through_image ||
                GetParam().goes_back) {
                EXPECT_EQ(received.size(), 0u);
            }
        }
        EXPECT_EQ(folder_.names(), (std::vector<std::string>{"in", "out"}));
    }

    // The two versions of the input, for this case.
    std::pair<Bytes, Bytes> versions(std::size_t size) const {
        auto pair = two_versions(GetParam().input, size);
        if (GetParam().goes_back) {
            for (Bytes* text : {&pair.first, &pair.second}) {
                const auto second_end =
                    std::find(std::find(text->begin(), text->end(), '\n') + 1, text->end(), '\n') +
                    1;
                const Bytes first_line(text->begin(),
                                       std::find(text->begin(), text->end(), '\n') + 1);
                text->insert(second_end, first_line.begin(), first_line.end());
            }
        }
        return pair;
    }

    ConversionRequest request() const {
        ConversionRequest result = request_for(GetParam().input, GetParam().output);
        if (GetParam().through_image)
            result.steps.crop = AddressRange{0, 0xFFFFFFFF};
        return result;
    }

    TempFolder folder_;
    stdfs::path input_ = folder_ / "in";
    stdfs::path output_ = folder_ / "out";
    std::future<std::string> received_;
};

// A rewrite through a shared mapping changes no size and no time stamp once its pages are dirty:
// only the digest of the content sees it.
TEST_P(InputChangedUnderTheRun, ThroughASharedMappingIsAReadError) {
    const auto [original, other] = versions(1024 * 1024);
    write_file(input_, original);

    const int fd = ::open(input_.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void* mapped = ::mmap(nullptr, original.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* bytes = static_cast<std::uint8_t*>(mapped);
    // Dirty every page before the run starts, so that the rewrite below leaves no stamp.
    for (std::size_t i = 0; i < original.size(); i += 4096)
        bytes[i] = original[i];
    struct stat before = status_of(input_);

    // For ELF and HEX input, once the whole output is written; for raw bytes, after the first
    // block.
    bool rewritten = false;
    // A structured binding cannot be captured (C++17): the lambda takes the bytes by a reference.
    const auto& replacement = other;
    const Outcome outcome =
        convert_file(ConversionInput(input_), output_, request(), [&](std::uint64_t) {
            if (!rewritten)
                std::memcpy(bytes, replacement.data(), replacement.size());
            rewritten = true;
        });
    ::munmap(mapped, original.size());
    const struct stat after = status_of(input_);

    ASSERT_TRUE(rewritten);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec) << "the rewrite left a time stamp";
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec) << "the rewrite left a time stamp";
    EXPECT_EQ(outcome.kind, OutcomeKind::ReadFailed) << outcome.text();
    EXPECT_EQ(outcome.reason, "the file changed while it was being read");
    expect_output_untouched();
}

// Cut to nothing once the run has begun: a read error, whenever the run sees it.
TEST_P(InputChangedUnderTheRun, CutShortIsAReadError) {
    const auto [original, other] = versions(512 * 1024);
    write_file(input_, original);

    bool cut = false;
    const Outcome outcome =
        convert_file(ConversionInput(input_), output_, request(), [&](std::uint64_t) {
            if (!cut)
                stdfs::resize_file(input_, 0);
            cut = true;
        });

    ASSERT_TRUE(cut);
    EXPECT_EQ(outcome.kind, OutcomeKind::ReadFailed) << outcome.text();
    expect_output_untouched();
}

INSTANTIATE_TEST_SUITE_P(
    EveryPair, InputChangedUnderTheRun,
    ::testing::Values(
        ChangeCase{"binary_to_hex_file", InputFormat::Binary, OutputFormat::Ihex, OutputKind::File},
        ChangeCase{"binary_to_hex_pipe", InputFormat::Binary, OutputFormat::Ihex, OutputKind::Pipe},
        ChangeCase{"binary_to_hex_device", InputFormat::Binary, OutputFormat::Ihex,
                   OutputKind::NullDevice},
        ChangeCase{"elf_to_hex_file", InputFormat::Elf, OutputFormat::Ihex, OutputKind::File},
        ChangeCase{"elf_to_hex_pipe", InputFormat::Elf, OutputFormat::Ihex, OutputKind::Pipe},
        ChangeCase{"elf_to_hex_device", InputFormat::Elf, OutputFormat::Ihex,
                   OutputKind::NullDevice},
        ChangeCase{"elf_to_binary_file", InputFormat::Elf, OutputFormat::Binary, OutputKind::File},
        ChangeCase{"elf_to_binary_pipe", InputFormat::Elf, OutputFormat::Binary, OutputKind::Pipe},
        ChangeCase{"hex_to_binary_file", InputFormat::Ihex, OutputFormat::Binary, OutputKind::File},
        ChangeCase{"hex_to_binary_pipe", InputFormat::Ihex, OutputFormat::Binary, OutputKind::Pipe},
        ChangeCase{"hex_to_binary_device", InputFormat::Ihex, OutputFormat::Binary,
                   OutputKind::NullDevice},
        ChangeCase{"hex_to_srec_file", InputFormat::Ihex, OutputFormat::Srec, OutputKind::File},
        ChangeCase{"hex_to_srec_pipe", InputFormat::Ihex, OutputFormat::Srec, OutputKind::Pipe},
        ChangeCase{"hex_going_back_to_srec_pipe", InputFormat::Ihex, OutputFormat::Srec,
                   OutputKind::Pipe, false, true},
        ChangeCase{"hex_going_back_to_hex_file", InputFormat::Ihex, OutputFormat::Ihex,
                   OutputKind::File, false, true},
        ChangeCase{"binary_image_to_hex_file", InputFormat::Binary, OutputFormat::Ihex,
                   OutputKind::File, true},
        ChangeCase{"hex_image_to_binary_pipe", InputFormat::Ihex, OutputFormat::Binary,
                   OutputKind::Pipe, true},
        ChangeCase{"elf_image_to_hex_pipe", InputFormat::Elf, OutputFormat::Ihex, OutputKind::Pipe,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// HEX text changed after its first reading and put back before the run ends, so that the file is
// the same at the end as at the start: the writing reading took other text, and the run must say
// that the file changed. The run is held at its reports of progress, one a block of the text.
struct UndoneChange {
    const char* name;
    bool conflicting;  // the changed line gives the address of the line before it, other data
};

void PrintTo(const UndoneChange& c, std::ostream* out) {
    *out << c.name;
}

// The line `line` (":LLAAAA00DD..CC") with the checksum that its other fields need.
std::string with_checksum(std::string line) {
    unsigned sum = 0;
    for (std::size_t at = 1; at + 2 < line.size(); at += 2)
        sum += static_cast<unsigned>(std::stoul(line.substr(at, 2), nullptr, 16));
    const std::string digits = "0123456789ABCDEF";
    const unsigned check = (0x100 - (sum & 0xFF)) & 0xFF;
    line[line.size() - 2] = digits[check >> 4];
    line[line.size() - 1] = digits[check & 0xF];
    return line;
}

class ChangeUndoneDuringTheRun : public ::testing::TestWithParam<UndoneChange> {};

TEST_P(ChangeUndoneDuringTheRun, IsAReadErrorForHexToBinary) {
    TempFolder folder;
    const stdfs::path input = folder / "in.hex";
    const stdfs::path output = folder / "out.bin";
    const Bytes data = random_bytes(1024 * 1024, 31);
    const std::string text = encode_hex(data.data(), data.size());
    write_file(input, text);
    write_file(output, kOldHex);

    // A data record in the fourth block of 64 KiB, behind another of the same length.
    const auto end_of = [&](std::size_t at) { return text.find('\r', at); };
    std::size_t line = text.find("\n:", 200000) + 1;
    std::size_t previous = 0;
    for (;; line = end_of(line) + 2) {
        previous = text.rfind('\n', line - 2) + 1;
        if (text.compare(line + 7, 2, "00") == 0 && text.compare(previous + 7, 2, "00") == 0 &&
            end_of(line) - line == end_of(previous) - previous)
            break;
    }
    const std::size_t length = end_of(line) - line;
    const std::string before = text.substr(previous, length);
    std::string changed = text.substr(line, length);
    if (GetParam().conflicting)
        changed = before;
    changed[9] = changed[9] == '0' ? '1' : '0';  // the first data byte
    changed = with_checksum(changed);

    const int fd = ::open(input.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void* mapped = ::mmap(nullptr, text.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    char* bytes = static_cast<char*>(mapped);
    // Dirty every page before the run starts, so that the changes below leave no time stamp.
    for (std::size_t i = 0; i < text.size(); i += 4096)
        bytes[i] = text[i];
    const struct stat stamped = status_of(input);

    ConversionRequest to_binary;
    to_binary = request_of(InputFormat::Ihex, OutputFormat::Binary);
    int step = 0;
    const Outcome outcome =
        convert_file(ConversionInput(input), output, to_binary, [&](std::uint64_t reached) {
            if (step == 0) {
                std::memcpy(bytes + line, changed.data(), length);
                step = 1;
            } else if (step == 1 && reached > line + length) {
                std::memcpy(bytes + line, text.data() + line, length);
                step = 2;
            }
        });
    ::munmap(mapped, text.size());

    EXPECT_EQ(step, 2) << "the run went past the change without a report";
    EXPECT_TRUE(read_file(input) == text) << "the input is not as it was";
    EXPECT_EQ(stamped.st_mtim.tv_sec, status_of(input).st_mtim.tv_sec) << "a time stamp changed";
    EXPECT_EQ(stamped.st_mtim.tv_nsec, status_of(input).st_mtim.tv_nsec) << "a time stamp changed";
    EXPECT_EQ(outcome.kind, OutcomeKind::ReadFailed) << outcome.text();
    EXPECT_EQ(outcome.reason, "the file changed while it was being read");
    EXPECT_TRUE(read_file(output) == kOldHex) << "the old output was replaced";
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.hex", "out.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangeUndoneDuringTheRun,
                         ::testing::Values(UndoneChange{"other_data", false},
                                           UndoneChange{"data_given_twice_that_differs", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same for ELF whose segments lie out of address order in the file: a byte of the last
// segment is changed after the first block is converted and put back once it was read.
TEST(ChangeUndoneDuringTheRun, IsAReadErrorForElfOutOfFileOrder) {
    const std::size_t size = 512 * 1024;
    testing::ElfSpec spec;
    spec.segments = {{0x10000, 0x08100000, size / 2}, {0x10000 + size / 2, 0x08000000, size / 2}};
    const Bytes original = testing::build_elf(spec, 0x10000 + size);
    const std::size_t changed_at = 0x10000 + 10;  // in the segment read last
    for (const OutputFormat format : {OutputFormat::Ihex, OutputFormat::Binary}) {
        TempFolder folder;
        const stdfs::path input = folder / "in.elf";
        const stdfs::path output = folder / "out";
        write_file(input, original);
        write_file(output, kOldHex);
        const int fd = ::open(input.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        void* mapped = ::mmap(nullptr, original.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        ASSERT_NE(mapped, MAP_FAILED);
        auto* bytes = static_cast<std::uint8_t*>(mapped);
        for (std::size_t i = 0; i < original.size(); i += 4096)
            bytes[i] = original[i];
        const struct stat stamped = status_of(input);

        int step = 0;
        const Outcome outcome = convert_file(
            ConversionInput(input), output, request_for(InputFormat::Elf, format),
            [&](std::uint64_t converted) {
                if (step == 0) {
                    bytes[changed_at] = static_cast<std::uint8_t>(original[changed_at] ^ 0xFF);
                    step = 1;
                } else if (step == 1 && converted > size / 2 && converted < original.size()) {
                    bytes[changed_at] = original[changed_at];
                    step = 2;
                }
            });
        ::munmap(mapped, original.size());

        EXPECT_EQ(step, 2) << "the run went past the change without a report";
        const std::string now = read_file(input);
        EXPECT_TRUE(Bytes(now.begin(), now.end()) == original) << "the input is not as it was";
        EXPECT_EQ(stamped.st_mtim.tv_nsec, status_of(input).st_mtim.tv_nsec);
        EXPECT_EQ(outcome.kind, OutcomeKind::ReadFailed) << outcome.text();
        EXPECT_EQ(outcome.reason, "the file changed while it was being read");
        EXPECT_TRUE(read_file(output) == kOldHex) << "the old output was replaced";
    }
}

// The output is a pipe that the test reads, so the run waits in its writing, with part of the
// input read, for as long as the test needs: the input is cut short right there, between two of
// the run's reads.
TEST(InputCutMidRun, IsAReadErrorForTextWrittenIntoAPipe) {
    for (const InputFormat format : {InputFormat::Binary, InputFormat::Elf}) {
        TempFolder folder;
        const stdfs::path input = folder / "in";
        const stdfs::path fifo = folder / "out";
        write_file(input, two_versions(format, 1024 * 1024).first);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);

        auto run = std::async(std::launch::async, [&] {
            return convert_file(ConversionInput(input), fifo,
                                request_for(format, OutputFormat::Ihex));
        });
        std::ifstream out(fifo, std::ios::binary);
        // The run writes the text of a whole block of 64 KiB at once, more than a pipe holds.
        char first = 0;
        ASSERT_TRUE(out.get(first));
        stdfs::resize_file(input, 0);
        const std::string rest(std::istreambuf_iterator<char>(out), {});
        const Outcome outcome = run.get();

        EXPECT_EQ(first, ':');
        EXPECT_LT(rest.size(), 2u * 1024 * 1024) << "the whole text went out";
        EXPECT_EQ(outcome.kind, OutcomeKind::ReadFailed)
            << static_cast<int>(format) << ": " << outcome.text() << ": " << outcome.reason;
        EXPECT_EQ(outcome.reason, "the file shrank while it was being read");
    }
}

}  // namespace
}  // namespace kovalde
