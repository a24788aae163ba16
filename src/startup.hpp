#pragma once
// Start-up of the program: the registrations on the shell, the application
// context built on its own thread, and the event loop. The product calls it
// as it is; the test shell adds its control hooks through `extend`.

#include <functional>

#include "platform/shell/shell.hpp"

namespace zorvik {

inline constexpr int kStartFailureStatus = 101;
inline constexpr const char* kStartFailureNotice = "Impossible de démarrer ZORVIK";

int run_zorvik(const std::function<void(shell::Builder&)>& extend = {});

}  // namespace zorvik
