/*
 * Looks up the CryptoAPI functions by name on each call, feeds two byte ranges in sequence into
 * one hash, and can render the result as hexadecimal text. Sha256Text passes its bytes as the
 * second range of Sha256Digest and leaves the first empty. No state outlives a call: the provider
 * and hash handles are opened and closed within Sha256Digest.
 */
#include "platform/digest.h"

#include <windows.h>
#include <wincrypt.h>

#include "platform/system_library.h"

namespace {

// The provider type and algorithm that bring SHA-256 (older headers lack them).
constexpr DWORD kProviderRsaAes = 24;          // PROV_RSA_AES
constexpr ALG_ID kAlgorithmSha256 = 0x800C;    // CALG_SHA_256
constexpr DWORD kDigestBytes = 32;

typedef BOOL(WINAPI* AcquireContextFn)(HCRYPTPROV*, LPCSTR, LPCSTR, DWORD, DWORD);
typedef BOOL(WINAPI* ReleaseContextFn)(HCRYPTPROV, DWORD);
typedef BOOL(WINAPI* CreateHashFn)(HCRYPTPROV, ALG_ID, HCRYPTKEY, DWORD, HCRYPTHASH*);
typedef BOOL(WINAPI* HashDataFn)(HCRYPTHASH, const BYTE*, DWORD, DWORD);
typedef BOOL(WINAPI* GetHashParamFn)(HCRYPTHASH, DWORD, BYTE*, DWORD*, DWORD);
typedef BOOL(WINAPI* DestroyHashFn)(HCRYPTHASH);

// The cast checks nothing, so F must match the export's real signature and calling convention.
template <typename F>
F Bound(const char* name) {
    return reinterpret_cast<F>(SystemFunction("advapi32.dll", name));
}

}  // namespace

bool Sha256Digest(const uint8_t* head, int32_t headCount, const uint8_t* rest, int32_t restCount,
                  uint8_t* digest) {
    const AcquireContextFn acquire = Bound<AcquireContextFn>("CryptAcquireContextA");
    const ReleaseContextFn release = Bound<ReleaseContextFn>("CryptReleaseContext");
    const CreateHashFn create = Bound<CreateHashFn>("CryptCreateHash");
    const HashDataFn hashData = Bound<HashDataFn>("CryptHashData");
    const GetHashParamFn getParam = Bound<GetHashParamFn>("CryptGetHashParam");
    const DestroyHashFn destroy = Bound<DestroyHashFn>("CryptDestroyHash");
    // Tested before any handle is opened, so a partly bound set leaves nothing to release.
    if (!acquire || !release || !create || !hashData || !getParam || !destroy) return false;
    // A negative count would become a huge DWORD below: -1 turns into 4294967295.
    if (headCount < 0 || restCount < 0) return false;

    HCRYPTPROV provider = 0;
    if (!acquire(&provider, nullptr, nullptr, kProviderRsaAes,
                 CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
        return false;
    }
    bool done = false;
    HCRYPTHASH hash = 0;
    if (create(provider, kAlgorithmSha256, 0, 0, &hash)) {
        DWORD length = kDigestBytes;
        // Empty ranges are skipped, so their pointers may be null. The first failing step ends the
        // chain, and digest is written only by the last call.
        done = (headCount == 0 || hashData(hash, head, static_cast<DWORD>(headCount), 0)) &&
               (restCount == 0 || hashData(hash, rest, static_cast<DWORD>(restCount), 0)) &&
               getParam(hash, HP_HASHVAL, digest, &length, 0) && length == kDigestBytes;
        // The hash belongs to the provider, so it goes first.
        destroy(hash);
    }
    release(provider, 0);
    return done;
}

String Sha256Text(const String& bytes) {
    uint8_t digest[kDigestBytes];
    if (!Sha256Digest(nullptr, 0, reinterpret_cast<const uint8_t*>(bytes.Data()), bytes.Length(),
                      digest)) {
        return String();
    }
    static const char kDigits[] = "0123456789abcdef";
    String text;
    for (DWORD i = 0; i < kDigestBytes; ++i) {
        // High half first: the byte 0xA7 gives "a7".
        text.Append(kDigits[digest[i] >> 4]);
        text.Append(kDigits[digest[i] & 15]);
    }
    return text;
}
