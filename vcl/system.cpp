#include "vcl/system.h"

#include "vcl/win32.h"  // before the shell's header, which needs it

#include <shellapi.h>

#include <memory>
#include <vector>

namespace vcl {
namespace {

struct LocalFreer {
    void operator()(wchar_t** arguments) const { LocalFree(arguments); }
};

// Read once: the command line does not change while the program runs.
const std::vector<std::wstring>& arguments() {
    static const std::vector<std::wstring> all = [] {
        std::vector<std::wstring> list;
        int count = 0;
        const std::unique_ptr<wchar_t*, LocalFreer> split(
            CommandLineToArgvW(GetCommandLineW(), &count));
        if (split) {
            for (int i = 0; i < count; ++i)
                list.emplace_back(split.get()[i]);
        }
        return list;
    }();
    return all;
}

}  // namespace

int ParamCount() {
    const auto count = static_cast<int>(arguments().size());
    return count > 0 ? count - 1 : 0;
}

std::wstring ParamStr(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= arguments().size())
        return {};
    return arguments()[static_cast<std::size_t>(index)];
}

}  // namespace vcl
