#pragma once
// Start-up of the program: the registrations on the shell, the application
// context built on its own thread, and the event loop. The product calls it
// as it is; the test shell adds its control hooks through `extend`.

#include <functional>

#include "platform/shell/shell.hpp"

namespace zorvik {

inline constexpr int kStartFailureStatus = 101;
inline constexpr const char* kStartFailureNotice = "Impossible de démarrer ZORVIK";

// The page's web process crashed (or was ended): the bridges are closed, the
// notice goes to standard error, the person is told in the window, and the
// program ends with this status once they have read it.
inline constexpr int kWebProcessEndedStatus = 1;
inline constexpr const char* kWebProcessEndedNotice =
    "ZORVIK s’est arrêté : le moteur de la page a cessé de fonctionner. "
    "Les données enregistrées sur cet ordinateur sont conservées ; relancez ZORVIK.";

// What the person reads in the window before the program ends that way.
inline constexpr const char* kWebProcessEndedTitle = "La page de ZORVIK s’est arrêtée";
inline constexpr const char* kWebProcessEndedText =
    "Votre travail enregistré sur cet ordinateur est conservé. "
    "ZORVIK va se fermer ; relancez-le pour le retrouver.";
inline constexpr const char* kWebProcessEndedButton = "OK";

int run_zorvik(const std::function<void(shell::Builder&)>& extend = {});

}  // namespace zorvik
