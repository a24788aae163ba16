// Placeholder: the shell's command channel script (written by the shell owner).
