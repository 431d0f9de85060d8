#pragma once

#include <string_view>

#include "vcl/layout.h"

namespace vcl {

// Reads the text of a stored form layout (one `object` ... `end` block, UTF-8 or ASCII with
// `#nnnn` character codes) into its tree. Any text that is not a well-formed layout raises
// Exception, whose message names the line.
LayoutObject ReadLayout(std::string_view text);

}  // namespace vcl
