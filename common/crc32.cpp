/*
 * Computes the IEEE CRC-32 in two ways that give the same value: slice-by-8 tables built at
 * compile time, and, on x86 CPUs with PCLMUL and SSE4.1, carry-less-multiply folding over 128-byte
 * blocks. Crc32 complements the incoming CRC into a register. For inputs of at least 128 bytes,
 * when the CPU check allows it, the largest multiple-of-16 prefix goes through the fold. The rest
 * is finished slice-by-8 and the register is complemented back. Crc32SliceBy8 uses only the table
 * path, and Crc32Table exposes the first table.
 */
#include "common/crc32.h"

#include <array>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define VEK_HAVE_CLMUL 1
#endif

namespace common {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

using SliceTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr SliceTables MakeSliceTables() {
  SliceTables t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    t[0][n] = c;
  }
  for (std::uint32_t n = 0; n < 256; ++n) {
    // Table s gives byte n's effect after s further bytes pass, which lets one round below handle
    // eight bytes at once.
    for (int s = 1; s < 8; ++s) t[s][n] = (t[s - 1][n] >> 8) ^ t[0][t[s - 1][n] & 0xFF];
  }
  return t;
}

constexpr SliceTables kTables = MakeSliceTables();

std::uint32_t Load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Works on the register (the complemented CRC).
std::uint32_t UpdateSliceBy8(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
  while (n >= 8) {
    // The register is XORed into the first four bytes only. The second four bytes are not yet
    // affected by it.
    std::uint32_t a = Load32(p) ^ c;
    std::uint32_t b = Load32(p + 4);
    c = kTables[7][a & 0xFF] ^ kTables[6][(a >> 8) & 0xFF] ^ kTables[5][(a >> 16) & 0xFF] ^
        kTables[4][a >> 24] ^ kTables[3][b & 0xFF] ^ kTables[2][(b >> 8) & 0xFF] ^
        kTables[1][(b >> 16) & 0xFF] ^ kTables[0][b >> 24];
    p += 8;
    n -= 8;
  }
  while (n--) c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
  return c;
}

#ifdef VEK_HAVE_CLMUL
// Folding constants: bit-reflected x^k mod P, shifted left by one, for the fold distances
// used below (1024, 512 and 128 bits), then the 64-bit step and Barrett reduction.
alignas(16) constexpr std::uint64_t kFold1024[2] = {0x1e88ef372, 0x14a7fe880};
alignas(16) constexpr std::uint64_t kFold512[2] = {0x154442bd4, 0x1c6e41596};
alignas(16) constexpr std::uint64_t kFold128[2] = {0x1751997d0, 0x0ccaa009e};
alignas(16) constexpr std::uint64_t kFold64[2] = {0x163cd6124, 0};
alignas(16) constexpr std::uint64_t kBarrett[2] = {0x1db710641, 0x1f7011641};

#define VEK_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

// Multiplies the low halves (selector 0x00) and the high halves (0x11) of acc and k, then XORs
// both products with the next block. This carries acc forward over the fold distance.
VEK_CLMUL_TARGET inline __m128i Fold(__m128i acc, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

VEK_CLMUL_TARGET inline __m128i Load128(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Needs n >= 128 and n a multiple of 16. Works on the register, like UpdateSliceBy8.
VEK_CLMUL_TARGET std::uint32_t UpdateClmul(std::uint32_t c, const std::uint8_t* p,
                                           std::size_t n) {
  // Eight independent 16-byte lanes, so each loop round consumes 128 bytes.
  __m128i x[8];
  for (int i = 0; i < 8; ++i) x[i] = Load128(p + 16 * i);
  // Putting the register in the low 32 bits of the first block matches XORing it into the first
  // four data bytes, as UpdateSliceBy8 does.
  x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128(static_cast<int>(c)));
  p += 128;
  n -= 128;

  const __m128i k1024 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1024));
  while (n >= 128) {
    for (int i = 0; i < 8; ++i) x[i] = Fold(x[i], k1024, Load128(p + 16 * i));
    p += 128;
    n -= 128;
  }

  const __m128i k512 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold512));
  // Lanes 4 to 7 fold into lanes 0 to 3, then the four fold into one accumulator at the 128-bit
  // distance.
  for (int i = 0; i < 4; ++i) x[i] = Fold(x[i], k512, x[i + 4]);

  const __m128i k128 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold128));
  __m128i acc = Fold(x[0], k128, x[1]);
  acc = Fold(acc, k128, x[2]);
  acc = Fold(acc, k128, x[3]);
  // Crc32 passes a multiple of 16, so this loop leaves n at zero.
  while (n >= 16) {
    acc = Fold(acc, k128, Load128(p));
    p += 16;
    n -= 16;
  }

  // 128 bits to 64.
  const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i t = _mm_clmulepi64_si128(acc, k128, 0x10);
  acc = _mm_xor_si128(_mm_srli_si128(acc, 8), t);
  const __m128i k64 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
  t = _mm_srli_si128(acc, 4);
  acc = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(acc, mask32), k64, 0x00), t);

  // Barrett reduction to 32 bits.
  const __m128i poly = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
  t = _mm_clmulepi64_si128(_mm_and_si128(acc, mask32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
  acc = _mm_xor_si128(acc, t);
  // The reduced 32-bit register ends up in dword 1.
  return static_cast<std::uint32_t>(_mm_extract_epi32(acc, 1));
}

bool CpuHasClmul() {
  // A function-local static is initialised once, so the CPU query runs only on the first call.
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  }();
  return has;
}
#endif

}  // namespace

const std::uint32_t* Crc32Table() { return kTables[0].data(); }

std::uint32_t Crc32SliceBy8(std::uint32_t crc, const void* data, std::size_t size) {
  return ~UpdateSliceBy8(~crc, static_cast<const std::uint8_t*>(data), size);
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint32_t c = ~crc;
#ifdef VEK_HAVE_CLMUL
  // Below 128 bytes UpdateClmul's precondition fails, so short inputs stay on the table path.
  if (size >= 128 && CpuHasClmul()) {
    // Example: for 300 bytes, bulk is 300 & ~15 = 288, and the last 12 bytes go to UpdateSliceBy8.
    std::size_t bulk = size & ~static_cast<std::size_t>(15);
    c = UpdateClmul(c, p, bulk);
    p += bulk;
    size -= bulk;
  }
#endif
  return ~UpdateSliceBy8(c, p, size);
}

}  // namespace common
