// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Subprocess.h"

#include <memory>
#include <string>
#include <vector>

// The other core kept busy, for the figures of a loaded machine.
namespace BenchBusyCore {

// A child that keeps one core busy while it lives, at this program's priority; it ends by
// itself should this program die without ending it. None when not loaded.
inline std::unique_ptr<Subprocess> startIf(bool loaded) {
    if (!loaded)
        return nullptr;
    return std::make_unique<Subprocess>(
        "/bin/sh", std::vector<std::string>{"-c", "while kill -0 $PPID 2>/dev/null; do :; done"});
}

// How the figures name the condition.
inline const char* nameOf(bool loaded) {
    return loaded ? "other core busy" : "quiet";
}

} // namespace BenchBusyCore
