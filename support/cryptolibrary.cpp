// The crypto library's start without its exit handler (see cryptolibrary.h).

#include "support/cryptolibrary.h"

#include <openssl/crypto.h>

void CryptoLibraryStartWithoutExitCleanup()
{
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}
