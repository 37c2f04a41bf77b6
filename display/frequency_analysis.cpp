#include "display/frequency_analysis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Every value here must come out bit for bit as the plain textbook loops give it: the butterflies
// are only regrouped (several stages per pass over memory, vectorised across independent
// butterflies), never rewritten, and this file is compiled with -ffp-contract=off so that no
// multiply-add is fused. The twiddle factors still come from the three-term recurrence; its
// results are kept per transform size because the recurrence is one long dependency chain.

// Not under ThreadSanitizer: its runtime is not ready when the clones' resolver runs at load.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && \
    !defined(__SANITIZE_THREAD__)
#define VQ_SIMD_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define VQ_SIMD_CLONES
#endif

// A lambda left out of line would be compiled for the default target only and called from
// each clone, with its vector arguments through memory.
#if defined(__GNUC__)
#define VQ_INLINE_LAMBDA __attribute__((always_inline))
#else
#define VQ_INLINE_LAMBDA
#endif

namespace vq::display {
namespace {

// ---------------------------------------------------------------------------------------------
// Bit-reversal tables: tables[b] holds the b-bit reversal of 0 .. 2^b - 1.

struct ReverseTables {
    std::vector<std::uint32_t> table[kMaxReverseTableBits + 1];
    bool built = false;
};

ReverseTables& Tables() {
    static ReverseTables tables;
    return tables;
}

std::uint32_t ReverseBitByBit(std::uint32_t index, std::uint32_t bits) {
    std::uint32_t reversed = 0;
    for (std::uint32_t b = 0; b < bits; ++b) {
        reversed = (reversed << 1) | (index & 1u);
        index >>= 1;
    }
    return reversed;
}

[[noreturn]] void FailNotPowerOfTwo(std::int32_t n) {
    std::fprintf(stderr, "%d is not a power of two\n", n);
    std::exit(1);
}

// ---------------------------------------------------------------------------------------------
// Twiddle factors of every stage of an n-point transform, from the recurrence exactly as the
// textbook loop runs it per block: the stage whose butterflies span `half` points keeps its
// factors at [half - 1, 2 * half - 1).

struct StageTwiddles {
    std::int32_t n = 0;
    bool inverse = false;
    // One block per stage and part; the blocks are skewed against each other so that the
    // power-of-two distances between them do not map them onto the same cache sets.
    std::vector<double> data;
    std::vector<std::size_t> reOffset;  // by log2(half)
    std::vector<std::size_t> imOffset;
    const double* Re(std::size_t half) const { return data.data() + reOffset[Log2(half)]; }
    const double* Im(std::size_t half) const { return data.data() + imOffset[Log2(half)]; }
    static std::size_t Log2(std::size_t half) { return std::countr_zero(half); }
};

// Not inlined: the sines and cosines must be the library's, never folded at compile time.
[[gnu::noinline]] void ComputeStageTwiddles(StageTwiddles* tw) {
    constexpr std::size_t kSkew = 40;
    const std::size_t n = static_cast<std::size_t>(tw->n);
    std::size_t total = 0;
    for (std::size_t half = 1; 2 * half <= n; half *= 2) {
        tw->reOffset.push_back(total);
        total += half + kSkew;
        tw->imOffset.push_back(total);
        total += half + kSkew;
    }
    tw->data.assign(total, 0.0);
    for (std::size_t blockSize = 2; blockSize <= n; blockSize <<= 1) {
        const std::size_t half = blockSize / 2;
        double delta = kTwoPi / static_cast<double>(blockSize);
        if (tw->inverse) {
            delta = -delta;
        }
        const double sm2 = std::sin(-2 * delta);
        const double sm1 = std::sin(-delta);
        const double cm2 = std::cos(-2 * delta);
        const double cm1 = std::cos(-delta);
        const double w = 2 * cm1;
        double ar2 = cm2, ar1 = cm1, ai2 = sm2, ai1 = sm1;
        double* outRe = tw->data.data() + tw->reOffset[StageTwiddles::Log2(half)];
        double* outIm = tw->data.data() + tw->imOffset[StageTwiddles::Log2(half)];
        for (std::size_t m = 0; m < half; ++m) {
            const double ar0 = w * ar1 - ar2;
            ar2 = ar1;
            ar1 = ar0;
            const double ai0 = w * ai1 - ai2;
            ai2 = ai1;
            ai1 = ai0;
            outRe[m] = ar0;
            outIm[m] = ai0;
        }
    }
}

const StageTwiddles& TwiddlesFor(std::int32_t n, bool inverse) {
    thread_local std::vector<StageTwiddles> cache;
    for (const StageTwiddles& tw : cache) {
        if (tw.n == n && tw.inverse == inverse) {
            return tw;
        }
    }
    StageTwiddles tw;
    tw.n = n;
    tw.inverse = inverse;
    ComputeStageTwiddles(&tw);
    cache.push_back(std::move(tw));
    return cache.back();
}

// The post-processing rotation (wr, wi) of PowerSpectrum for k = 1 .. m/2 - 1, again from its
// recurrence in loop order.
struct PostTwiddles {
    std::int32_t m = 0;
    std::vector<double> wr;
    std::vector<double> wi;
};

[[gnu::noinline]] const PostTwiddles& PostTwiddlesFor(std::int32_t m) {
    thread_local std::vector<PostTwiddles> cache;
    for (const PostTwiddles& tw : cache) {
        if (tw.m == m) {
            return tw;
        }
    }
    PostTwiddles tw;
    tw.m = m;
    const double theta = kPi / m;
    const double s = std::sin(theta / 2);
    const double wpr = -2 * s * s;
    const double wpi = std::sin(theta);
    double wr = 1 + wpr;
    double wi = wpi;
    const std::int32_t count = m / 2 > 1 ? m / 2 - 1 : 0;
    tw.wr.resize(static_cast<std::size_t>(count) + 1);
    tw.wi.resize(static_cast<std::size_t>(count) + 1);
    for (std::int32_t k = 1; k <= count; ++k) {
        tw.wr[k] = wr;
        tw.wi[k] = wi;
        const double w0 = wr;
        wr = wr * wpr - wi * wpi + wr;
        wi = wi * wpr + w0 * wpi + wi;
    }
    cache.push_back(std::move(tw));
    return cache.back();
}

// Window factors, cached per (type, n): the same expressions as the window loops.
struct WindowFactors {
    std::int32_t type = -1;
    std::int32_t n = 0;
    std::vector<double> f;
};

[[gnu::noinline]] const WindowFactors& WindowFactorsFor(std::int32_t type, std::int32_t n) {
    thread_local WindowFactors cache;
    if (cache.type == type && cache.n == n) {
        return cache;
    }
    cache.type = type;
    cache.n = n;
    cache.f.resize(static_cast<std::size_t>(n));
    const double a = type == kWindowHamming ? 0.54 : 0.5;
    const double b = type == kWindowHamming ? 0.46 : 0.5;
    for (std::int32_t i = 0; i < n; ++i) {
        cache.f[i] = a - b * std::cos(kTwoPi * i / (n - 1));
    }
    return cache;
}

// ---------------------------------------------------------------------------------------------
// Four doubles at once, for the loops the vectoriser does not manage on its own (strided and
// reversed accesses). Each lane does exactly the scalar operation of its element.

// Only inlined helpers take and return these, so the vector ABI never shows at a call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

using V4 = double __attribute__((vector_size(32)));
using V4i = std::int32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline V4 LoadV4(const double* p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void StoreV4(double* p, V4 v) {
    std::memcpy(p, &v, sizeof v);
}

[[gnu::always_inline]] inline V4 Reversed(V4 v) {
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
}

[[gnu::always_inline]] inline V4 ToV4(const std::int32_t* p) {
    V4i v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, V4);
}

// ---------------------------------------------------------------------------------------------
// Butterfly passes. One butterfly, in the textbook's operation order:
//   tr = wr*re[k] - wi*im[k]; ti = wr*im[k] + wi*re[k];
//   re[k] = re[j] - tr; im[k] = im[j] - ti; re[j] += tr; im[j] += ti.

#define VQ_BUTTERFLY(wr, wi, rj, ij, rk, ik)        \
    do {                                            \
        const auto tr_ = (wr) * (rk) - (wi) * (ik); \
        const auto ti_ = (wr) * (ik) + (wi) * (rk); \
        (rk) = (rj)-tr_;                            \
        (ik) = (ij)-ti_;                            \
        (rj) = (rj) + tr_;                          \
        (ij) = (ij) + ti_;                          \
    } while (0)

// The butterflies of one block of one stage, half of them, twiddle m for pair (a[m], b[m]).
// The restrict parameters tell the vectoriser that the halves never overlap.
[[gnu::always_inline]] inline void Radix2Block(double* __restrict ra, double* __restrict ia,
                                               double* __restrict rb, double* __restrict ib,
                                               std::size_t half, const double* __restrict twr,
                                               const double* __restrict twi) {
    for (std::size_t m = 0; m < half; ++m) {
        double xra = ra[m], xia = ia[m], xrb = rb[m], xib = ib[m];
        VQ_BUTTERFLY(twr[m], twi[m], xra, xia, xrb, xib);
        ra[m] = xra;
        ia[m] = xia;
        rb[m] = xrb;
        ib[m] = xib;
    }
}

// One stage: blocks of 2 * half points from `len` points.
[[gnu::always_inline]] inline void Radix2Pass(double* re, double* im, std::size_t len,
                                              std::size_t half, const double* twr,
                                              const double* twi) {
    for (std::size_t g = 0; g < len; g += 2 * half) {
        Radix2Block(re + g, im + g, re + g + half, im + g + half, half, twr, twi);
    }
}

// Two stages (half and 2 * half) on one group of 4 * half points, read and written once.
[[gnu::always_inline]] inline void Radix4Block(
    double* __restrict ra, double* __restrict ia, double* __restrict rb, double* __restrict ib,
    double* __restrict rc, double* __restrict ic, double* __restrict rd, double* __restrict id,
    std::size_t half, const double* __restrict t1r, const double* __restrict t1i,
    const double* __restrict t2r, const double* __restrict t2i, const double* __restrict t3r,
    const double* __restrict t3i) {
    for (std::size_t m = 0; m < half; ++m) {
        double xra = ra[m], xia = ia[m], xrb = rb[m], xib = ib[m];
        double xrc = rc[m], xic = ic[m], xrd = rd[m], xid = id[m];
        VQ_BUTTERFLY(t1r[m], t1i[m], xra, xia, xrb, xib);
        VQ_BUTTERFLY(t1r[m], t1i[m], xrc, xic, xrd, xid);
        VQ_BUTTERFLY(t2r[m], t2i[m], xra, xia, xrc, xic);
        VQ_BUTTERFLY(t3r[m], t3i[m], xrb, xib, xrd, xid);
        ra[m] = xra;
        ia[m] = xia;
        rb[m] = xrb;
        ib[m] = xib;
        rc[m] = xrc;
        ic[m] = xic;
        rd[m] = xrd;
        id[m] = xid;
    }
}

[[gnu::always_inline]] inline void Radix4Pass(double* re, double* im, std::size_t len,
                                              std::size_t half, const StageTwiddles& tw) {
    const double* t1r = tw.Re(half);
    const double* t1i = tw.Im(half);
    const double* t2r = tw.Re(2 * half);
    const double* t2i = tw.Im(2 * half);
    for (std::size_t g = 0; g < len; g += 4 * half) {
        Radix4Block(re + g, im + g, re + g + half, im + g + half, re + g + 2 * half,
                    im + g + 2 * half, re + g + 3 * half, im + g + 3 * half, half, t1r, t1i, t2r,
                    t2i, t2r + half, t2i + half);
    }
}

// The same with the block length known at compile time, for the short blocks of the early
// stages, where loop overhead would dominate.
template <std::size_t kHalf>
[[gnu::always_inline]] inline void Radix4PassFixed(double* re, double* im, std::size_t len,
                                                   const StageTwiddles& tw) {
    const double* t1r = tw.Re(kHalf);
    const double* t1i = tw.Im(kHalf);
    const double* t2r = tw.Re(2 * kHalf);
    const double* t2i = tw.Im(2 * kHalf);
    for (std::size_t g = 0; g < len; g += 4 * kHalf) {
        Radix4Block(re + g, im + g, re + g + kHalf, im + g + kHalf, re + g + 2 * kHalf,
                    im + g + 2 * kHalf, re + g + 3 * kHalf, im + g + 3 * kHalf, kHalf, t1r, t1i,
                    t2r, t2i, t2r + kHalf, t2i + kHalf);
    }
}

// The first two stages (half = 1 and 2) on groups of four consecutive points.
[[gnu::always_inline]] inline void FirstRadix4Pass(double* __restrict re, double* __restrict im,
                                                   std::size_t len, const StageTwiddles& tw) {
    const double s1r = tw.Re(1)[0], s1i = tw.Im(1)[0];
    const double s2r0 = tw.Re(2)[0], s2i0 = tw.Im(2)[0], s2r1 = tw.Re(2)[1], s2i1 = tw.Im(2)[1];
    for (std::size_t g = 0; g < len; g += 4) {
        double xra = re[g], xrb = re[g + 1], xrc = re[g + 2], xrd = re[g + 3];
        double xia = im[g], xib = im[g + 1], xic = im[g + 2], xid = im[g + 3];
        VQ_BUTTERFLY(s1r, s1i, xra, xia, xrb, xib);
        VQ_BUTTERFLY(s1r, s1i, xrc, xic, xrd, xid);
        VQ_BUTTERFLY(s2r0, s2i0, xra, xia, xrc, xic);
        VQ_BUTTERFLY(s2r1, s2i1, xrb, xib, xrd, xid);
        re[g] = xra;
        re[g + 1] = xrb;
        re[g + 2] = xrc;
        re[g + 3] = xrd;
        im[g] = xia;
        im[g + 1] = xib;
        im[g + 2] = xic;
        im[g + 3] = xid;
    }
}

// Runs the stages of half = first, 2 * first, ... < limit over `len` points (len a multiple of
// 2 * the last half), two stages per pass where it can.
[[gnu::always_inline]] inline void RunStages(double* re, double* im, std::size_t len,
                                             std::size_t first, std::size_t limit,
                                             const StageTwiddles& tw) {
    std::size_t half = first;
    if (half == 1 && 4 <= limit && 4 <= len) {
        FirstRadix4Pass(re, im, len, tw);
        half = 4;
    }
    for (; half < limit; half *= 4) {
        if (half * 2 < limit) {
            switch (half) {
                case 4:
                    Radix4PassFixed<4>(re, im, len, tw);
                    break;
                case 16:
                    Radix4PassFixed<16>(re, im, len, tw);
                    break;
                case 64:
                    Radix4PassFixed<64>(re, im, len, tw);
                    break;
                default:
                    Radix4Pass(re, im, len, half, tw);
                    break;
            }
        } else {
            Radix2Pass(re, im, len, half, tw.Re(half), tw.Im(half));
            break;
        }
    }
}

// The butterfly stages from half = first on of an n-point transform, on bit-reversed data. The
// early stages run chunk by chunk so that a chunk stays in the first-level cache through all of
// them.
// With `limit`, only the stages whose half is below it.
VQ_SIMD_CLONES
void FftStages(double* re, double* im, std::size_t n, std::size_t first, const StageTwiddles& tw,
               std::size_t limit) {
    constexpr std::size_t kChunk = 1024;
    const std::size_t chunk = std::min({n, kChunk, limit});
    if (first < chunk) {
        for (std::size_t c = 0; c < n; c += chunk) {
            RunStages(re + c, im + c, chunk, first, chunk, tw);
        }
    }
    RunStages(re, im, n, std::max(first, chunk), limit, tw);
}

void FftStages(double* re, double* im, std::size_t n, std::size_t first, const StageTwiddles& tw) {
    FftStages(re, im, n, first, tw, n);
}

// Lane l of the four vectors is one group of four neighbouring points, stored at 4 * rev[l].
[[gnu::always_inline]] inline void StoreReversedGroups(double* __restrict dst,
                                                       const std::uint32_t* rev, V4 g0, V4 g1,
                                                       V4 g2, V4 g3) {
    const V4 t0 = __builtin_shufflevector(g0, g1, 0, 4, 2, 6);
    const V4 t1 = __builtin_shufflevector(g0, g1, 1, 5, 3, 7);
    const V4 t2 = __builtin_shufflevector(g2, g3, 0, 4, 2, 6);
    const V4 t3 = __builtin_shufflevector(g2, g3, 1, 5, 3, 7);
    StoreV4(dst + 4 * std::size_t{rev[0]}, __builtin_shufflevector(t0, t2, 0, 1, 4, 5));
    StoreV4(dst + 4 * std::size_t{rev[1]}, __builtin_shufflevector(t1, t3, 0, 1, 4, 5));
    StoreV4(dst + 4 * std::size_t{rev[2]}, __builtin_shufflevector(t0, t2, 2, 3, 6, 7));
    StoreV4(dst + 4 * std::size_t{rev[3]}, __builtin_shufflevector(t1, t3, 2, 3, 6, 7));
}

// The order in which the first two stages write their groups of four straight to bit-reversed
// places (q = m / 4): p and p + q / 2 together; from q = 64 on, p = (hi, mid, lo) with three-bit
// hi and lo, so that the eight hi for one mid and lo land next to each other and a tile writes
// sixteen runs of four whole cache lines.
template <typename Groups>
[[gnu::always_inline]] inline void ForEachReversedGroup(std::size_t q, Groups& groups) {
    if (q < 64) {
        for (std::size_t p = 0; p < q / 2; p += 4) {
            groups(p);
            groups(p + q / 2);
        }
        return;
    }
    for (std::size_t mid = 0; mid < q / 8; mid += 8) {
        for (std::size_t hi = 0; hi < q; hi += q / 8) {
            groups(hi + mid);
            groups(hi + mid + 4);
        }
    }
}

// PowerSpectrum's complex input z[p] = x[2p] + i x[2p + 1], through the first two stages while
// still in natural order: after the bit-reversal the stage-1 pairs are z[p], z[p + m/2] and the
// stage-2 pairs z[p], z[p + m/4] (twiddle 0) and z[p + m/2], z[p + 3m/4] (twiddle 1). Each
// butterfly gets exactly the operands it gets after the permutation. `sample(i)` gives x[i];
// `sample8(i, &re, &im)` gives x[i], x[i + 2], x[i + 4], x[i + 6] and the odd ones after them.
//
// With `rev` (the reversal of log2(m / 4) bits, m >= 32) the results go straight to their
// places after the bit-reversal instead: z[p + k m/4] belongs at 4 rev(p) + rev2(k), so the four
// outputs of the butterflies at p fill four neighbouring points, and p and p + m/8 fill one
// whole cache line together. The natural-order copy and the separate permutation pass go away.
template <typename Sample, typename Sample8>
[[gnu::always_inline]] inline void SplitFirstStagesOf(Sample sample, Sample8 sample8,
                                                      double* __restrict re, double* __restrict im,
                                                      std::size_t m, const StageTwiddles& tw,
                                                      const std::uint32_t* rev = nullptr) {
    const double s1r = tw.Re(1)[0], s1i = tw.Im(1)[0];
    const double s2r0 = tw.Re(2)[0], s2i0 = tw.Im(2)[0], s2r1 = tw.Re(2)[1], s2i1 = tw.Im(2)[1];
    const std::size_t q = m / 4;
    if (rev != nullptr) {
        auto groups = [&](std::size_t p) VQ_INLINE_LAMBDA {
            V4 xra, xia, xrb, xib, xrc, xic, xrd, xid;
            sample8(2 * p, &xra, &xia);
            sample8(2 * (p + q), &xrb, &xib);
            sample8(2 * (p + 2 * q), &xrc, &xic);
            sample8(2 * (p + 3 * q), &xrd, &xid);
            VQ_BUTTERFLY(s1r, s1i, xra, xia, xrc, xic);
            VQ_BUTTERFLY(s1r, s1i, xrb, xib, xrd, xid);
            VQ_BUTTERFLY(s2r0, s2i0, xra, xia, xrb, xib);
            VQ_BUTTERFLY(s2r1, s2i1, xrc, xic, xrd, xid);
            StoreReversedGroups(re, rev + p, xra, xrc, xrb, xrd);
            StoreReversedGroups(im, rev + p, xia, xic, xib, xid);
        };
        ForEachReversedGroup(q, groups);
        return;
    }
    std::size_t p = 0;
    for (; p + 4 <= q; p += 4) {
        V4 xra, xia, xrb, xib, xrc, xic, xrd, xid;
        sample8(2 * p, &xra, &xia);
        sample8(2 * (p + q), &xrb, &xib);
        sample8(2 * (p + 2 * q), &xrc, &xic);
        sample8(2 * (p + 3 * q), &xrd, &xid);
        VQ_BUTTERFLY(s1r, s1i, xra, xia, xrc, xic);
        VQ_BUTTERFLY(s1r, s1i, xrb, xib, xrd, xid);
        VQ_BUTTERFLY(s2r0, s2i0, xra, xia, xrb, xib);
        VQ_BUTTERFLY(s2r1, s2i1, xrc, xic, xrd, xid);
        StoreV4(re + p, xra);
        StoreV4(im + p, xia);
        StoreV4(re + p + q, xrb);
        StoreV4(im + p + q, xib);
        StoreV4(re + p + 2 * q, xrc);
        StoreV4(im + p + 2 * q, xic);
        StoreV4(re + p + 3 * q, xrd);
        StoreV4(im + p + 3 * q, xid);
    }
    // The q % 4 points the vectors left: counted as such, so that the compiler knows there are
    // at most three (as a bound of q it would assume the indices below might overflow).
    for (std::size_t left = q % 4; left > 0; --left, ++p) {
        double xra = sample(2 * p), xia = sample(2 * p + 1);
        double xrb = sample(2 * (p + q)), xib = sample(2 * (p + q) + 1);
        double xrc = sample(2 * (p + 2 * q)), xic = sample(2 * (p + 2 * q) + 1);
        double xrd = sample(2 * (p + 3 * q)), xid = sample(2 * (p + 3 * q) + 1);
        VQ_BUTTERFLY(s1r, s1i, xra, xia, xrc, xic);
        VQ_BUTTERFLY(s1r, s1i, xrb, xib, xrd, xid);
        VQ_BUTTERFLY(s2r0, s2i0, xra, xia, xrb, xib);
        VQ_BUTTERFLY(s2r1, s2i1, xrc, xic, xrd, xid);
        re[p] = xra;
        im[p] = xia;
        re[p + q] = xrb;
        im[p + q] = xib;
        re[p + 2 * q] = xrc;
        im[p + 2 * q] = xic;
        re[p + 3 * q] = xrd;
        im[p + 3 * q] = xid;
    }
}

// Eight consecutive values split into the even and the odd ones.
[[gnu::always_inline]] inline void Deinterleave(V4 lo, V4 hi, V4* even, V4* odd) {
    *even = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
    *odd = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
}

VQ_SIMD_CLONES
void SplitFirstStages(const double* __restrict x, double* __restrict re, double* __restrict im,
                      std::size_t m, const StageTwiddles& tw, const std::uint32_t* rev) {
    SplitFirstStagesOf([x](std::size_t i) { return x[i]; },
                       [x](std::size_t i, V4* even, V4* odd) {
                           Deinterleave(LoadV4(x + i), LoadV4(x + i + 4), even, odd);
                       },
                       re, im, m, tw, rev);
}

using V2 = double __attribute__((vector_size(16)));

[[gnu::always_inline]] inline void StoreV2(double* p, V2 v) {
    std::memcpy(p, &v, sizeof v);
}

// a, c, b and d hold (re, im) of two neighbouring points p and p + 1 each: the groups (a, c, b,
// d) of the two go to 4 rev[0] and 4 rev[1], the real parts into re, the imaginary ones into im.
[[gnu::always_inline]] inline void StoreInterleavedGroups(double* __restrict re,
                                                          double* __restrict im,
                                                          const std::uint32_t* rev, V4 a, V4 c,
                                                          V4 b, V4 d) {
    const V4 acRe = __builtin_shufflevector(a, c, 0, 4, 2, 6);
    const V4 bdRe = __builtin_shufflevector(b, d, 0, 4, 2, 6);
    const V4 acIm = __builtin_shufflevector(a, c, 1, 5, 3, 7);
    const V4 bdIm = __builtin_shufflevector(b, d, 1, 5, 3, 7);
    const std::size_t at0 = 4 * std::size_t{rev[0]};
    const std::size_t at1 = 4 * std::size_t{rev[1]};
    StoreV2(re + at0, __builtin_shufflevector(acRe, acRe, 0, 1));
    StoreV2(re + at0 + 2, __builtin_shufflevector(bdRe, bdRe, 0, 1));
    StoreV2(re + at1, __builtin_shufflevector(acRe, acRe, 2, 3));
    StoreV2(re + at1 + 2, __builtin_shufflevector(bdRe, bdRe, 2, 3));
    StoreV2(im + at0, __builtin_shufflevector(acIm, acIm, 0, 1));
    StoreV2(im + at0 + 2, __builtin_shufflevector(bdIm, bdIm, 0, 1));
    StoreV2(im + at1, __builtin_shufflevector(acIm, acIm, 2, 3));
    StoreV2(im + at1 + 2, __builtin_shufflevector(bdIm, bdIm, 2, 3));
}

// SplitFirstStagesWindowed when the twiddles of stage 1 and the first one of stage 2 are (1, 0).
// Their butterflies then need no products: 1 * x is x and 0 * x a zero, so tr and ti are the
// operands themselves up to the sign of a zero result. With finite inputs (integer samples, the
// window) a zero's sign never changes a non-zero value further on, and the powers are sums of
// squares: every power comes out the same bits, only zeros on the way may differ in sign.
// Without products the points can stay as the samples lie, (re, im) pairs side by side: the one
// complex product left, t = w * d, is wr * d + (-wi, wi) * (d with re and im swapped), whose
// parts are wr * dr - wi * di and wr * di + wi * dr exactly.
VQ_SIMD_CLONES
void SplitFirstStagesWindowedUnit(const std::int32_t* __restrict samples,
                                  const double* __restrict window, double* __restrict re,
                                  double* __restrict im, std::size_t m, const StageTwiddles& tw,
                                  const std::uint32_t* rev) {
    const double s2r1 = tw.Re(2)[1], s2i1 = tw.Im(2)[1];
    const V4 wr = V4{} + s2r1;
    const V4 wi = {-s2i1, s2i1, -s2i1, s2i1};
    const std::size_t q = m / 4;
    auto load = [samples, window](std::size_t i)
                    VQ_INLINE_LAMBDA { return ToV4(samples + i) * LoadV4(window + i); };
    // Points p and p + 1 of the four quarters.
    auto pairs = [&](std::size_t p) VQ_INLINE_LAMBDA {
        V4 a = load(2 * p), b = load(2 * (p + q)), c = load(2 * (p + 2 * q));
        V4 d = load(2 * (p + 3 * q));
        V4 t = c;
        c = a - t;
        a = a + t;
        t = d;
        d = b - t;
        b = b + t;
        t = b;
        b = a - t;
        a = a + t;
        t = wr * d + wi * __builtin_shufflevector(d, d, 1, 0, 3, 2);
        d = c - t;
        c = c + t;
        StoreInterleavedGroups(re, im, rev + p, a, c, b, d);
    };
    auto groups = [&](std::size_t p) VQ_INLINE_LAMBDA {
        pairs(p);
        pairs(p + 2);
    };
    ForEachReversedGroup(q, groups);
}

// The same straight from integer samples with the window applied on the way: the one product
// double(sample) * factor that windowing a copied buffer gives.
VQ_SIMD_CLONES
void SplitFirstStagesWindowed(const std::int32_t* __restrict samples,
                              const double* __restrict window, double* __restrict re,
                              double* __restrict im, std::size_t m, const StageTwiddles& tw,
                              const std::uint32_t* rev) {
    SplitFirstStagesOf(
        [samples, window](std::size_t i) { return static_cast<double>(samples[i]) * window[i]; },
        [samples, window](std::size_t i, V4* even, V4* odd) {
            Deinterleave(ToV4(samples + i) * LoadV4(window + i),
                         ToV4(samples + i + 4) * LoadV4(window + i + 4), even, odd);
        },
        re, im, m, tw, rev);
}

// Whether SplitFirstStagesWindowedUnit may stand in for SplitFirstStagesWindowed; the finite
// inputs it also needs are given, integer samples times the window.
bool UnitFirstTwiddles(const StageTwiddles& tw) {
    return tw.Re(1)[0] == 1.0 && tw.Im(1)[0] == 0.0 && tw.Re(2)[0] == 1.0 && tw.Im(2)[0] == 0.0;
}

// floor(x + 0.5) limited to 0 .. kSpectrumValueLimit; a NaN also ends at 0.
[[gnu::always_inline]] inline void RoundSpectrumLoop(const double* __restrict power,
                                                     std::int32_t* __restrict values,
                                                     std::size_t count) {
    // Within 0 .. limit floor and truncation agree, and since the limit is a whole number,
    // limiting before or after rounding down gives the same value.
    constexpr double kLimit = kSpectrumValueLimit;
    for (std::size_t k = 0; k < count; ++k) {
        double v = power[k] + 0.5;
        v = v > 0.0 ? v : 0.0;
        v = v < kLimit ? v : kLimit;
        values[k] = static_cast<std::int32_t>(v);
    }
}

const std::vector<std::uint32_t>* ReverseTableFor(std::uint32_t bits) {
    ReverseTables& tables = Tables();
    if (!tables.built) {
        BuildBitReverseTable();
    }
    return bits >= 1 && bits <= kMaxReverseTableBits ? &tables.table[bits] : nullptr;
}

VQ_SIMD_CLONES
void PostProcess(const double* __restrict re, const double* __restrict im, double* __restrict out,
                 std::size_t m, const double* __restrict wrs, const double* __restrict wis) {
    const double* __restrict reEnd = re + m;
    const double* __restrict imEnd = im + m;
    double* __restrict outEnd = out + m;
    for (std::size_t k = 1; k < m / 2; ++k) {
        const double rk = re[k], ik = im[k];
        const double rmk = *(reEnd - k), imk = *(imEnd - k);
        const double h1r = (rk + rmk) * 0.5;
        const double h1i = (ik - imk) * 0.5;
        const double h2r = (ik + imk) * 0.5;
        const double h2i = (rk - rmk) * (-0.5);
        const double wr = wrs[k], wi = wis[k];
        const double a = h1r + wr * h2r - wi * h2i;
        const double b = h1i + wr * h2i + wi * h2r;
        out[k] = a * a + b * b;
        const double c = h1r - wr * h2r + wi * h2i;
        const double d = -h1i + wr * h2i + wi * h2r;
        *(outEnd - k) = c * c + d * d;
    }
}

[[gnu::always_inline]] inline V4i RoundedV4(V4 power) {
    const V4 zero = {};
    const V4 limit = zero + static_cast<double>(kSpectrumValueLimit);
    V4 v = power + 0.5;
    v = v > 0.0 ? v : zero;
    v = v < limit ? v : limit;
    return __builtin_convertvector(v, V4i);
}

[[gnu::always_inline]] inline void StoreV4i(std::int32_t* p, V4i v) {
    std::memcpy(p, &v, sizeof v);
}

// PostProcess with each power rounded as RoundSpectrumLoop does, straight into the values: the
// powers are the same doubles, they just never go through memory.
VQ_SIMD_CLONES
void PostProcessRounded(const double* __restrict re, const double* __restrict im,
                        std::int32_t* __restrict values, std::size_t m,
                        const double* __restrict wrs, const double* __restrict wis) {
    std::size_t k = 1;
    for (; k + 4 <= m / 2; k += 4) {
        const V4 rk = LoadV4(re + k), ik = LoadV4(im + k);
        const V4 rmk = Reversed(LoadV4(re + m - k - 3)), imk = Reversed(LoadV4(im + m - k - 3));
        const V4 h1r = (rk + rmk) * 0.5;
        const V4 h1i = (ik - imk) * 0.5;
        const V4 h2r = (ik + imk) * 0.5;
        const V4 h2i = (rk - rmk) * (-0.5);
        const V4 wr = LoadV4(wrs + k), wi = LoadV4(wis + k);
        const V4 a = h1r + wr * h2r - wi * h2i;
        const V4 b = h1i + wr * h2i + wi * h2r;
        StoreV4i(values + k, RoundedV4(a * a + b * b));
        const V4 c = h1r - wr * h2r + wi * h2i;
        const V4 d = -h1i + wr * h2i + wi * h2r;
        const V4i back = RoundedV4(c * c + d * d);
        StoreV4i(values + m - k - 3, __builtin_shufflevector(back, back, 3, 2, 1, 0));
    }
    double power[2];
    for (; k < m / 2; ++k) {
        const double rk = re[k], ik = im[k];
        const double rmk = re[m - k], imk = im[m - k];
        const double h1r = (rk + rmk) * 0.5;
        const double h1i = (ik - imk) * 0.5;
        const double h2r = (ik + imk) * 0.5;
        const double h2i = (rk - rmk) * (-0.5);
        const double wr = wrs[k], wi = wis[k];
        const double a = h1r + wr * h2r - wi * h2i;
        const double b = h1i + wr * h2i + wi * h2r;
        power[0] = a * a + b * b;
        const double c = h1r - wr * h2r + wi * h2i;
        const double d = -h1i + wr * h2i + wi * h2r;
        power[1] = c * c + d * d;
        std::int32_t rounded[2];
        RoundSpectrumLoop(power, rounded, 2);
        values[k] = rounded[0];
        values[m - k] = rounded[1];
    }
    power[0] = (re[0] + im[0]) * (re[0] + im[0]) + (re[0] - im[0]) * (re[0] - im[0]);
    power[1] = re[m / 2] * re[m / 2] + im[m / 2] * im[m / 2];
    std::int32_t rounded[2];
    RoundSpectrumLoop(power, rounded, 2);
    values[0] = rounded[0];
    values[m / 2] = rounded[1];
}

// Where the powers go: as they are (PostProcess) or rounded (PostProcessRounded).
[[gnu::always_inline]] inline void StorePowers4(double* __restrict out, std::size_t k,
                                                std::size_t m, V4 front, V4 back) {
    StoreV4(out + k, front);
    StoreV4(out + m - k - 3, Reversed(back));
}

[[gnu::always_inline]] inline void StorePowers4(std::int32_t* __restrict values, std::size_t k,
                                                std::size_t m, V4 front, V4 back) {
    StoreV4i(values + k, RoundedV4(front));
    const V4i rounded = RoundedV4(back);
    StoreV4i(values + m - k - 3, __builtin_shufflevector(rounded, rounded, 3, 2, 1, 0));
}

[[gnu::always_inline]] inline void StorePowers2(double* __restrict out, std::size_t i,
                                                std::size_t j, const double power[2]) {
    out[i] = power[0];
    out[j] = power[1];
}

[[gnu::always_inline]] inline void StorePowers2(std::int32_t* __restrict values, std::size_t i,
                                                std::size_t j, const double power[2]) {
    std::int32_t rounded[2];
    RoundSpectrumLoop(power, rounded, 2);
    values[i] = rounded[0];
    values[j] = rounded[1];
}

// The post-processing's four powers k .. k + 3 from X[k + l] (rk, ik) and X[m - k - l] (rmk,
// imk): into [k + l] and [m - k - l].
template <typename Out>
[[gnu::always_inline]] inline void PostPowers4(V4 rk, V4 ik, V4 rmk, V4 imk, V4 wr, V4 wi,
                                               Out* __restrict out, std::size_t k, std::size_t m) {
    const V4 h1r = (rk + rmk) * 0.5;
    const V4 h1i = (ik - imk) * 0.5;
    const V4 h2r = (ik + imk) * 0.5;
    const V4 h2i = (rk - rmk) * (-0.5);
    const V4 a = h1r + wr * h2r - wi * h2i;
    const V4 b = h1i + wr * h2i + wi * h2r;
    const V4 c = h1r - wr * h2r + wi * h2i;
    const V4 d = -h1i + wr * h2i + wi * h2r;
    StorePowers4(out, k, m, a * a + b * b, c * c + d * d);
}

// The same for one k, scalar.
template <typename Out>
[[gnu::always_inline]] inline void PostPowers1(double rk, double ik, double rmk, double imk,
                                               double wr, double wi, Out* __restrict out,
                                               std::size_t k, std::size_t m) {
    const double h1r = (rk + rmk) * 0.5;
    const double h1i = (ik - imk) * 0.5;
    const double h2r = (ik + imk) * 0.5;
    const double h2i = (rk - rmk) * (-0.5);
    const double a = h1r + wr * h2r - wi * h2i;
    const double b = h1i + wr * h2i + wi * h2r;
    double power[2];
    power[0] = a * a + b * b;
    const double c = h1r - wr * h2r + wi * h2i;
    const double d = -h1i + wr * h2i + wi * h2r;
    power[1] = c * c + d * d;
    StorePowers2(out, k, m - k, power);
}

// The last stage (half = m / 2) and the post-processing in one pass (m >= 16): the butterflies
// at k and m/2 - k give X[k], X[m/2 + k], X[m/2 - k] and X[m - k], all that the powers k and
// m/2 - k need. Each value is the one the two separate passes give; the stage's results are not
// stored.
template <typename Out>
[[gnu::always_inline]] inline void LastStagePostOf(const double* __restrict re,
                                                   const double* __restrict im, Out* __restrict out,
                                                   std::size_t m, const StageTwiddles& tw,
                                                   const double* __restrict wrs,
                                                   const double* __restrict wis) {
    const std::size_t h = m / 2;
    const std::size_t q = m / 4;
    const double* __restrict twr = tw.Re(h);
    const double* __restrict twi = tw.Im(h);
    auto butterfly4 = [&](std::size_t j, V4* lr, V4* li, V4* hr, V4* hi) VQ_INLINE_LAMBDA {
        V4 xr = LoadV4(re + j), xi = LoadV4(im + j);
        V4 yr = LoadV4(re + j + h), yi = LoadV4(im + j + h);
        const V4 wr = LoadV4(twr + j), wi = LoadV4(twi + j);
        VQ_BUTTERFLY(wr, wi, xr, xi, yr, yi);
        *lr = xr;
        *li = xi;
        *hr = yr;
        *hi = yi;
    };
    std::size_t k = 1;
    for (; k + 4 <= q; k += 4) {
        const std::size_t j = h - k - 3;  // the partner butterflies, ascending
        V4 alr, ali, ahr, ahi, blr, bli, bhr, bhi;
        butterfly4(k, &alr, &ali, &ahr, &ahi);
        butterfly4(j, &blr, &bli, &bhr, &bhi);
        PostPowers4(alr, ali, Reversed(bhr), Reversed(bhi), LoadV4(wrs + k), LoadV4(wis + k), out,
                    k, m);
        PostPowers4(blr, bli, Reversed(ahr), Reversed(ahi), LoadV4(wrs + j), LoadV4(wis + j), out,
                    j, m);
    }
    auto butterfly1 = [&](std::size_t j, double* lr, double* li, double* hr, double* hi)
                          VQ_INLINE_LAMBDA {
                              double xr = re[j], xi = im[j], yr = re[j + h], yi = im[j + h];
                              VQ_BUTTERFLY(twr[j], twi[j], xr, xi, yr, yi);
                              *lr = xr;
                              *li = xi;
                              *hr = yr;
                              *hi = yi;
                          };
    for (; k < q; ++k) {
        const std::size_t j = h - k;
        double alr, ali, ahr, ahi, blr, bli, bhr, bhi;
        butterfly1(k, &alr, &ali, &ahr, &ahi);
        butterfly1(j, &blr, &bli, &bhr, &bhi);
        PostPowers1(alr, ali, bhr, bhi, wrs[k], wis[k], out, k, m);
        PostPowers1(blr, bli, ahr, ahi, wrs[j], wis[j], out, j, m);
    }
    double lr, li, hr, hi;
    butterfly1(q, &lr, &li, &hr, &hi);
    PostPowers1(lr, li, hr, hi, wrs[q], wis[q], out, q, m);
    butterfly1(0, &lr, &li, &hr, &hi);
    double power[2];
    power[0] = (lr + li) * (lr + li) + (lr - li) * (lr - li);
    power[1] = hr * hr + hi * hi;
    StorePowers2(out, 0, h, power);
}

VQ_SIMD_CLONES
void LastStagePost(const double* __restrict re, const double* __restrict im, double* __restrict out,
                   std::size_t m, const StageTwiddles& tw, const double* __restrict wrs,
                   const double* __restrict wis) {
    LastStagePostOf(re, im, out, m, tw, wrs, wis);
}

VQ_SIMD_CLONES
void LastStagePostRounded(const double* __restrict re, const double* __restrict im,
                          std::int32_t* __restrict values, std::size_t m, const StageTwiddles& tw,
                          const double* __restrict wrs, const double* __restrict wis) {
    LastStagePostOf(re, im, values, m, tw, wrs, wis);
}

// dst[i] = src[reverse(i)] for both parts, tile by tile. With i = (a, b, c) split into the top
// three bits, the middle bits and the low three bits, reverse(i) = (rev c, rev b, rev a): an
// 8 x 8 tile reads eight whole cache lines and writes eight whole cache lines.
void PermuteBitReversed(const double* __restrict srcRe, const double* __restrict srcIm,
                        double* __restrict dstRe, double* __restrict dstIm, std::uint32_t bits) {
    const ReverseTables& tables = Tables();
    constexpr std::uint32_t kTile = 3;
    if (bits < 2 * kTile + 1 || bits > kMaxReverseTableBits) {
        for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i) {
            const std::size_t j = ReverseBits(static_cast<std::uint32_t>(i), bits);
            dstRe[i] = srcRe[j];
            dstIm[i] = srcIm[j];
        }
        return;
    }
    const std::uint32_t mid = bits - 2 * kTile;
    const std::uint32_t* revMid = tables.table[mid].data();
    const std::uint32_t* rev3 = tables.table[kTile].data();
    const std::uint32_t high = bits - kTile;
    for (std::size_t b = 0; b < (std::size_t{1} << mid); ++b) {
        const std::size_t rb = revMid[b];
        for (std::size_t a = 0; a < 8; ++a) {
            const std::size_t dstBase = (a << high) | (b << kTile);
            const std::size_t srcBase = (rb << kTile) | rev3[a];
            for (std::size_t c = 0; c < 8; ++c) {
                const std::size_t from = srcBase + (static_cast<std::size_t>(rev3[c]) << high);
                dstRe[dstBase + c] = srcRe[from];
                dstIm[dstBase + c] = srcIm[from];
            }
        }
    }
}

constexpr std::size_t kWorkSkew = 72;

struct Workspace {
    std::vector<double> complex;
    std::vector<std::int32_t> samples;
    std::vector<std::int32_t> values;
};

Workspace& Scratch() {
    thread_local Workspace ws;
    return ws;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void ApplyWindow(std::int32_t type, std::int32_t n, double* x) {
    switch (type) {
        case kWindowBartlett: {
            const std::int32_t h = n / 2;
            for (std::int32_t i = 0; i < h; ++i) {
                const double f = static_cast<double>(i) / static_cast<double>(h);
                x[i] *= f;
                x[h + i] *= 1 - f;
            }
            break;
        }
        case kWindowHamming:
        case kWindowHanning: {
            if (n <= 0) {
                break;
            }
            const double* f = WindowFactorsFor(type, n).f.data();
            for (std::int32_t i = 0; i < n; ++i) {
                x[i] *= f[i];
            }
            break;
        }
        default:
            break;
    }
}

bool IsPowerOfTwo(std::int32_t n) {
    return n >= 2 && std::has_single_bit(static_cast<std::uint32_t>(n));
}

std::uint32_t FftBitCount(std::int32_t n) {
    if (n < 2) {
        std::fprintf(stderr, "Error: FFT called with size %d\n", n);
        std::exit(1);
    }
    return static_cast<std::uint32_t>(std::countr_zero(static_cast<std::uint32_t>(n)));
}

void BuildBitReverseTable() {
    ReverseTables& tables = Tables();
    for (std::uint32_t bits = 1; bits <= kMaxReverseTableBits; ++bits) {
        std::vector<std::uint32_t>& t = tables.table[bits];
        t.resize(std::size_t{1} << bits);
        for (std::uint32_t i = 0; i < t.size(); ++i) {
            t[i] = ReverseBitByBit(i, bits);
        }
    }
    tables.built = true;
}

std::uint32_t ReverseBits(std::uint32_t index, std::uint32_t bits) {
    if (bits > kMaxReverseTableBits) {
        return ReverseBitByBit(index, bits);
    }
    const std::vector<std::uint32_t>* table = ReverseTableFor(bits);
    if (table == nullptr) {
        return 0;  // zero bits reverse to nothing
    }
    return (*table)[index & (table->size() - 1)];
}

void FftComplex(std::int32_t n, bool inverse, const double* reIn, const double* imIn, double* reOut,
                double* imOut) {
    if (!IsPowerOfTwo(n)) {
        FailNotPowerOfTwo(n);
    }
    if (!Tables().built) {
        BuildBitReverseTable();
    }
    const std::uint32_t bits = FftBitCount(n);
    const std::size_t size = static_cast<std::size_t>(n);
    if (bits <= kMaxReverseTableBits) {
        const std::uint32_t* rev = Tables().table[bits].data();
        for (std::size_t i = 0; i < size; ++i) {
            reOut[i] = reIn[rev[i]];
            imOut[i] = imIn != nullptr ? imIn[rev[i]] : 0.0;
        }
    } else {
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint32_t j = ReverseBitByBit(static_cast<std::uint32_t>(i), bits);
            reOut[j] = reIn[i];
            imOut[j] = imIn != nullptr ? imIn[i] : 0.0;
        }
    }
    FftStages(reOut, imOut, size, 1, TwiddlesFor(n, inverse));
    if (inverse) {
        for (std::size_t i = 0; i < size; ++i) {
            reOut[i] /= n;
            imOut[i] /= n;
        }
    }
}

namespace {

// PowerSpectrum after its input went through the first two stages, into re / im already in
// bit-reversed order when `reversed`, else into natRe / natIm in natural order (m >= 4): the
// powers into `out`, or, when `values` is given, the rounded powers there.
void PowerSpectrumFromStage2(std::size_t size, std::uint32_t bits, const StageTwiddles& tw,
                             bool reversed, double* out, std::int32_t* values = nullptr) {
    Workspace& ws = Scratch();
    double* re = ws.complex.data();
    double* im = re + size + kWorkSkew;
    if (!reversed) {
        const double* natRe = im + size + kWorkSkew;
        const double* natIm = natRe + size + kWorkSkew;
        PermuteBitReversed(natRe, natIm, re, im, bits);
    }
    const PostTwiddles& post = PostTwiddlesFor(static_cast<std::int32_t>(size));
    if (size >= 16) {
        FftStages(re, im, size, 4, tw, size / 2);
        if (values != nullptr) {
            LastStagePostRounded(re, im, values, size, tw, post.wr.data(), post.wi.data());
        } else {
            LastStagePost(re, im, out, size, tw, post.wr.data(), post.wi.data());
        }
        return;
    }
    FftStages(re, im, size, 4, tw);
    if (values != nullptr) {
        PostProcessRounded(re, im, values, size, post.wr.data(), post.wi.data());
        return;
    }
    PostProcess(re, im, out, size, post.wr.data(), post.wi.data());
    out[0] = (re[0] + im[0]) * (re[0] + im[0]) + (re[0] - im[0]) * (re[0] - im[0]);
    out[size / 2] = re[size / 2] * re[size / 2] + im[size / 2] * im[size / 2];
}

// re, im and their natural-order copies, at different offsets within a page so that the
// power-of-two strides of the butterflies do not pile them into the same cache sets.
double* NaturalOrderBuffer(std::size_t size, double** natIm) {
    Workspace& ws = Scratch();
    ws.complex.resize(4 * (size + kWorkSkew));
    double* natRe = ws.complex.data() + 2 * (size + kWorkSkew);
    *natIm = natRe + size + kWorkSkew;
    return natRe;
}

// The reversal table of the split's fused permutation for an m-point transform, or null where
// the split cannot fuse it (m < 32).
const std::uint32_t* SplitReversal(std::uint32_t bits) {
    return bits >= 5 && bits - 2 <= kMaxReverseTableBits ? Tables().table[bits - 2].data()
                                                         : nullptr;
}

// Where the split writes: re / im when it fuses the permutation, else the natural-order copy.
struct SplitTarget {
    double* re;
    double* im;
    const std::uint32_t* rev;
};

SplitTarget SplitTargetFor(std::size_t size, std::uint32_t bits) {
    double* natIm = nullptr;
    double* natRe = NaturalOrderBuffer(size, &natIm);
    const std::uint32_t* rev = SplitReversal(bits);
    if (rev == nullptr) {
        return SplitTarget{natRe, natIm, nullptr};
    }
    double* re = Scratch().complex.data();
    return SplitTarget{re, re + size + kWorkSkew, rev};
}

}  // namespace

void PowerSpectrum(std::int32_t n, const double* x, double* out) {
    const std::int32_t m = n / 2;
    if (!IsPowerOfTwo(m)) {
        FailNotPowerOfTwo(m);
    }
    if (!Tables().built) {
        BuildBitReverseTable();
    }
    const std::uint32_t bits = FftBitCount(m);
    const std::size_t size = static_cast<std::size_t>(m);
    const StageTwiddles& tw = TwiddlesFor(m, false);
    if (size < 4) {
        // Too short for the first two stages: the plain way.
        std::vector<double> reIn(size), imIn(size), re(size), im(size);
        for (std::size_t p = 0; p < size; ++p) {
            reIn[p] = x[2 * p];
            imIn[p] = x[2 * p + 1];
        }
        FftComplex(m, false, reIn.data(), imIn.data(), re.data(), im.data());
        out[0] = (re[0] + im[0]) * (re[0] + im[0]) + (re[0] - im[0]) * (re[0] - im[0]);
        out[size / 2] = re[size / 2] * re[size / 2] + im[size / 2] * im[size / 2];
        return;
    }
    const SplitTarget split = SplitTargetFor(size, bits);
    SplitFirstStages(x, split.re, split.im, size, tw, split.rev);
    PowerSpectrumFromStage2(size, bits, tw, split.rev != nullptr, out);
}

namespace {

// `copyLatest(out)` writes the latest 65536 samples, oldest first.
template <typename CopyLatest>
bool ComputeSpectrumFrom(std::size_t historySize, CopyLatest copyLatest,
                         std::deque<std::int32_t>* spectrumOut, double* powerOut = nullptr) {
    if (historySize < kSpectrumSamples) {
        return false;
    }
    if (!Tables().built) {
        BuildBitReverseTable();
    }
    constexpr std::size_t kBins = kSpectrumBins;
    Workspace& ws = Scratch();
    ws.samples.resize(kSpectrumSamples);
    ws.values.resize(kBins);
    // The latest samples, oldest first; windowing happens in the first butterfly pass, with the
    // same product per sample as ApplyWindow(kWindowHamming, ...) on a copied buffer followed by
    // PowerSpectrum.
    copyLatest(ws.samples.data());
    const double* window = WindowFactorsFor(kWindowHamming, kSpectrumSamples).f.data();
    const StageTwiddles& tw = TwiddlesFor(static_cast<std::int32_t>(kBins), false);
    const std::uint32_t bits = FftBitCount(static_cast<std::int32_t>(kBins));
    const SplitTarget split = SplitTargetFor(kBins, bits);
    if (split.rev != nullptr && UnitFirstTwiddles(tw)) {
        SplitFirstStagesWindowedUnit(ws.samples.data(), window, split.re, split.im, kBins, tw,
                                     split.rev);
    } else {
        SplitFirstStagesWindowed(ws.samples.data(), window, split.re, split.im, kBins, tw,
                                 split.rev);
    }
    if (powerOut != nullptr) {
        PowerSpectrumFromStage2(kBins, bits, tw, split.rev != nullptr, powerOut);
        return true;
    }
    PowerSpectrumFromStage2(kBins, bits, tw, split.rev != nullptr, nullptr, ws.values.data());
    if (spectrumOut != nullptr) {
        spectrumOut->resize(kBins);
        std::copy(ws.values.begin(), ws.values.end(), spectrumOut->begin());
    }
    return true;
}

}  // namespace

bool ComputeSpectrumValues(const std::deque<std::int32_t>& history,
                           std::deque<std::int32_t>* spectrumOut) {
    return ComputeSpectrumFrom(
        history.size(),
        [&history](std::int32_t* out) {
            std::copy(history.end() - kSpectrumSamples, history.end(), out);
        },
        spectrumOut);
}

bool ComputeSpectrumValues(const vq::capture::CHistory& history,
                           std::deque<std::int32_t>* spectrumOut) {
    return ComputeSpectrumFrom(
        history.size(),
        [&history](std::int32_t* out) {
            // CopyLatest's loop, inlined at this file's optimisation: each contiguous piece of
            // the ring is widened vector by vector.
            const std::size_t size = history.size();
            history.ForEach(size - kSpectrumSamples, size, [&out](std::int32_t s) { *out++ = s; });
        },
        spectrumOut);
}

bool ComputeSpectrumPowers(const vq::capture::CHistory& history, std::vector<double>* powerOut) {
    if (history.size() < kSpectrumSamples) {
        return false;
    }
    powerOut->resize(kSpectrumBins);
    return ComputeSpectrumFrom(
        history.size(),
        [&history](std::int32_t* out) {
            const std::size_t size = history.size();
            history.ForEach(size - kSpectrumSamples, size, [&out](std::int32_t s) { *out++ = s; });
        },
        nullptr, powerOut->data());
}

double HammingPowerSum() {
    static const double sum = [] {
        const std::vector<double>& f = WindowFactorsFor(kWindowHamming, kSpectrumSamples).f;
        double s = 0;
        for (const double w : f) {
            s += w * w;
        }
        return s;
    }();
    return sum;
}

bool BuildSpectrumPointsCore(const std::deque<std::int32_t>& spectrum, std::uint32_t minF,
                             std::uint32_t maxF, std::uint32_t width, std::uint32_t hDivs,
                             std::deque<DisplayPoint>* points) {
    points->clear();
    if (minF > maxF) {
        return true;
    }
    if (spectrum.empty() || hDivs == 0) {
        return false;
    }
    const std::uint32_t kMin = minF * 32768u / kSpectrumTopFrequency;
    const std::uint32_t kMax = maxF * 32768u / kSpectrumTopFrequency;
    const std::uint32_t columns = (width / hDivs) * hDivs;
    const std::uint32_t size = static_cast<std::uint32_t>(
        std::min<std::size_t>(spectrum.size(), std::uint32_t{0xFFFFFFFFu}));
    const std::uint32_t last = size - 1;
    // Bins past the end read the last bin.
    auto bin = [&](std::uint32_t k) { return spectrum[std::min(k, last)]; };
    std::int32_t lo = 0;
    std::int32_t hi = 0;
    for (std::uint32_t c = 0; c < columns; ++c) {
        const std::uint32_t a = (kMax - kMin) * c / columns + kMin;
        std::uint32_t b = (c + 1) * (kMax - kMin) / columns + kMin;
        if (b == a) {
            b = a + 1;
        }
        if (a < b) {
            // Every k from `size` on reads the last bin: visiting it once is enough.
            const std::uint32_t end = std::min(b, size);
            for (std::uint32_t k = a; k < end; ++k) {
                lo = std::min(lo, spectrum[k]);
                hi = std::max(hi, spectrum[k]);
            }
            if (b > size) {
                lo = std::min(lo, spectrum[last]);
                hi = std::max(hi, spectrum[last]);
            }
        }
        points->push_back(DisplayPoint{lo, hi});
        lo = hi = bin(b - 1);
    }
    return false;
}

}  // namespace vq::display
