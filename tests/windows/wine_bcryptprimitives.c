/* A stand-in for tests under wine only: wine 8.0 (Debian 12) lacks bcryptprimitives.dll,
   whose ProcessPrng the LiveKit engine (a Rust DLL) imports. Windows has its own. */
#include <windows.h>
#include <bcrypt.h>
__declspec(dllexport) BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T len) {
  while (len) {
    ULONG chunk = len > 0x40000000 ? 0x40000000 : (ULONG)len;
    if (BCryptGenRandom(NULL, data, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return FALSE;
    data += chunk; len -= chunk;
  }
  return TRUE;
}
