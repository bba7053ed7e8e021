// Where the passphrase comes from: a -p source, or a prompt on the terminal.
#pragma once

#include "cli/secret_text.h"

namespace zelkcrypt::cli {

// ObtainPassphrase reads the passphrase named by |source| (pass:TEXT,
// env:VAR, file:PATH, fd:N or stdin), or prompts for it when |source| is
// null; |confirm| asks twice. A pass:TEXT argument is wiped in place once
// copied. Throws CliError: kExitUsage for a malformed source or no way to ask,
// kExitFailed when the source cannot be read or the two entries differ.
SecretText ObtainPassphrase(char* source, bool confirm);

}  // namespace zelkcrypt::cli
