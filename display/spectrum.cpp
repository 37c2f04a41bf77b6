/*
 * Computes power spectra of integer samples and turns them into one minimum/maximum pair per
 * display column. The latest samples are windowed, packed as even and odd halves into a complex
 * transform of half the size, and separated again into squared magnitudes, which are rounded and
 * limited to integers. The transform permutes its input into bit-reversed order first and then
 * runs butterfly stages of growing span. Tables and factors are computed on first use and kept;
 * the factor caches and the scratch buffers exist once per thread.
 */
#include "display/spectrum.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Every value here must come out bit for bit as the plain textbook loops give it: the butterflies
// are only regrouped (several stages per pass over memory, vectorised across independent
// butterflies), never rewritten, and this file is compiled with -ffp-contract=off so that no
// multiply-add is fused. The twiddle factors still come from the three-term recurrence; its
// results are kept per transform size because the recurrence is one long dependency chain.

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__)
#define VQ_SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VQ_SIMD_CLONES
#endif

namespace vq::display {
namespace {

// ---------------------------------------------------------------------------------------------
// Bit-reversal tables: tables[b] holds the b-bit reversal of 0 .. 2^b - 1.

struct ReverseTables {
    // Indexed directly by the bit count, so entry 0 exists but stays empty.
    std::vector<std::uint32_t> table[kMaxReverseTableBits + 1];
    bool built = false;
};

ReverseTables& Tables() {
    static ReverseTables tables;
    return tables;
}

// Shifts the lowest bit of index out and into the result, `bits` times: index 6 (110) with 3 bits
// gives 3 (011). Bits of index above that count are ignored.
std::uint32_t ReverseBitByBit(std::uint32_t index, std::uint32_t bits) {
    std::uint32_t reversed = 0;
    for (std::uint32_t b = 0; b < bits; ++b) {
        reversed = (reversed << 1) | (index & 1u);
        index >>= 1;
    }
    return reversed;
}

// Ends the process, so code after a size check can rely on a power of two.
[[noreturn]] void FailNotPowerOfTwo(std::int32_t n) {
    std::fprintf(stderr, "%d is not a power of two\n", n);
    std::exit(1);
}

// ---------------------------------------------------------------------------------------------
// Twiddle factors of every stage of an n-point transform, from the recurrence exactly as the
// textbook loop runs it per block: the stage whose butterflies span `half` points keeps its
// factors at [half - 1, 2 * half - 1).

struct StageTwiddles {
    // n and inverse together are the cache key. For n = 8 the arrays hold 7 factors: index 0 for
    // half = 1, 1 to 2 for half = 2 and 3 to 6 for half = 4. A stage's place and values do not
    // depend on n.
    std::int32_t n = 0;
    bool inverse = false;
    std::vector<double> re;
    std::vector<double> im;
};

void ComputeStageTwiddles(StageTwiddles* tw) {
    const std::size_t n = static_cast<std::size_t>(tw->n);
    tw->re.assign(n > 0 ? n - 1 : 0, 0.0);
    tw->im.assign(n > 0 ? n - 1 : 0, 0.0);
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
        // The recurrence starts from the values for m = -2 and m = -1, so its first step gives m =
        // 0: 2 cos(d) cos(d) - cos(2d) = 1 for the real part and 0 for the imaginary part, up to
        // rounding. The next step gives cos(d) and sin(d), so the forward angle is positive.
        double ar2 = cm2, ar1 = cm1, ai2 = sm2, ai1 = sm1;
        double* outRe = tw->re.data() + half - 1;
        double* outIm = tw->im.data() + half - 1;
        for (std::size_t m = 0; m < half; ++m) {
            // Must stay in this form and order: a direct cosine per m, or a regrouped expression,
            // would round differently and change the last bits of the results.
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

// Finds or computes the factors for one size and direction. A later call for a new size may move
// the cache's entries, so the returned reference must be used up before the next call.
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

const PostTwiddles& PostTwiddlesFor(std::int32_t m) {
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
    // This is cos(theta) - 1, written through the half angle to keep its precision for small
    // theta. Each step below adds the change to wr and wi instead of multiplying by a cosine close
    // to 1.
    const double wpr = -2 * s * s;
    const double wpi = std::sin(theta);
    double wr = 1 + wpr;
    double wi = wpi;
    const std::int32_t count = m / 2 > 1 ? m / 2 - 1 : 0;
    // One slot more than there are factors, so that k indexes the arrays directly; slot 0 is not
    // used. For m = 8 the factors are at 1 to 3.
    tw.wr.resize(static_cast<std::size_t>(count) + 1);
    tw.wi.resize(static_cast<std::size_t>(count) + 1);
    for (std::int32_t k = 1; k <= count; ++k) {
        tw.wr[k] = wr;
        tw.wi[k] = wi;
        // wi needs the wr from before this step, which the next line overwrites.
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

// Keeps a single entry, so asking for another type or size recomputes the factors and overwrites
// what an earlier reference shows.
const WindowFactors& WindowFactorsFor(std::int32_t type, std::int32_t n) {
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
        // Dividing by n - 1 puts the last sample at a full turn, so both ends get the same factor:
        // 0.54 - 0.46 = 0.08 for Hamming and 0 for Hanning, up to rounding.
        cache.f[i] = a - b * std::cos(kTwoPi * i / (n - 1));
    }
    return cache;
}

// ---------------------------------------------------------------------------------------------
// Butterfly passes. One butterfly, in the textbook's operation order:
//   tr = wr*re[k] - wi*im[k]; ti = wr*im[k] + wi*re[k];
//   re[k] = re[j] - tr; im[k] = im[j] - ti; re[j] += tr; im[j] += ti.

#define VQ_BUTTERFLY(wr, wi, rj, ij, rk, ik)        \
    do {                                            \
        const double tr_ = (wr) * (rk) - (wi) * (ik); \
        const double ti_ = (wr) * (ik) + (wi) * (rk); \
        (rk) = (rj) - tr_;                          \
        (ik) = (ij) - ti_;                          \
        (rj) = (rj) + tr_;                          \
        (ij) = (ij) + ti_;                          \
    } while (0)

// One stage: blocks of 2 * half points from `len` points.
VQ_SIMD_CLONES
void Radix2Pass(double* __restrict re, double* __restrict im, std::size_t len, std::size_t half,
                const double* __restrict twr, const double* __restrict twi) {
    for (std::size_t g = 0; g < len; g += 2 * half) {
        double* __restrict ra = re + g;
        double* __restrict ia = im + g;
        double* __restrict rb = re + g + half;
        double* __restrict ib = im + g + half;
        for (std::size_t m = 0; m < half; ++m) {
            // The butterfly assigns to its last four arguments, so it works on local copies that
            // are stored back afterwards. The arrays must not overlap, as __restrict promises.
            double xra = ra[m], xia = ia[m], xrb = rb[m], xib = ib[m];
            VQ_BUTTERFLY(twr[m], twi[m], xra, xia, xrb, xib);
            ra[m] = xra;
            ia[m] = xia;
            rb[m] = xrb;
            ib[m] = xib;
        }
    }
}

// Two stages in one pass (half and 2 * half): each group of 4 * half points is read once.
VQ_SIMD_CLONES
void Radix4Pass(double* __restrict re, double* __restrict im, std::size_t len, std::size_t half,
                const double* __restrict t1r, const double* __restrict t1i,
                const double* __restrict t2r, const double* __restrict t2i) {
    for (std::size_t g = 0; g < len; g += 4 * half) {
        double* __restrict ra = re + g;
        double* __restrict ia = im + g;
        double* __restrict rb = re + g + half;
        double* __restrict ib = im + g + half;
        double* __restrict rc = re + g + 2 * half;
        double* __restrict ic = im + g + 2 * half;
        double* __restrict rd = re + g + 3 * half;
        double* __restrict id = im + g + 3 * half;
        for (std::size_t m = 0; m < half; ++m) {
            double xra = ra[m], xia = ia[m], xrb = rb[m], xib = ib[m];
            double xrc = rc[m], xic = ic[m], xrd = rd[m], xid = id[m];
            // The first two butterflies are the stage of span half, on the pairs a-b and c-d with
            // the same factor. The next two are the stage of span 2 * half, on a-c and b-d; b and
            // d lie half points further into their block and so take the factor at m + half. The
            // second pair needs the results of the first.
            VQ_BUTTERFLY(t1r[m], t1i[m], xra, xia, xrb, xib);
            VQ_BUTTERFLY(t1r[m], t1i[m], xrc, xic, xrd, xid);
            VQ_BUTTERFLY(t2r[m], t2i[m], xra, xia, xrc, xic);
            VQ_BUTTERFLY(t2r[m + half], t2i[m + half], xrb, xib, xrd, xid);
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
}

// The first two stages (half = 1 and 2) on groups of four consecutive points.
VQ_SIMD_CLONES
void FirstRadix4Pass(double* __restrict re, double* __restrict im, std::size_t len, double s1r,
                     double s1i, double s2r0, double s2i0, double s2r1, double s2i1) {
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
void RunStages(double* re, double* im, std::size_t len, std::size_t first, std::size_t limit,
               const StageTwiddles& tw) {
    std::size_t half = first;
    // Needs at least four points and both stages below the limit. The factor indices 0, 1 and 2
    // are the whole tables of the stages half = 1 and half = 2.
    if (half == 1 && 4 <= limit && 4 <= len) {
        FirstRadix4Pass(re, im, len, tw.re[0], tw.im[0], tw.re[1], tw.im[1], tw.re[2], tw.im[2]);
        half = 4;
    }
    // Each full pass does two stages, hence the step of 4. With limit 1024, five passes cover all
    // ten stages: 1-2, 4-8, 16-32, 64-128 and 256-512.
    for (; half < limit; half *= 4) {
        if (half * 2 < limit) {
            Radix4Pass(re, im, len, half, &tw.re[half - 1], &tw.im[half - 1], &tw.re[2 * half - 1],
                       &tw.im[2 * half - 1]);
        } else {
            // An odd number of stages leaves one over: with limit 8 the first pass does half = 1
            // and 2, and this one does half = 4.
            Radix2Pass(re, im, len, half, &tw.re[half - 1], &tw.im[half - 1]);
            half *= 2;
            break;
        }
    }
}

// All butterfly stages of an n-point transform on bit-reversed data in re/im. The early stages
// run chunk by chunk so that a chunk stays in the first-level cache through all of them.
void FftStages(double* re, double* im, std::size_t n, const StageTwiddles& tw) {
    constexpr std::size_t kChunk = 1024;
    // 1024 points in two arrays of doubles take 16 KiB. Stages with half below the chunk size
    // combine only points of the same chunk, so finishing one chunk before the next gives the same
    // values as stage by stage order.
    const std::size_t chunk = std::min(n, kChunk);
    for (std::size_t c = 0; c < n; c += chunk) {
        RunStages(re + c, im + c, chunk, 1, chunk, tw);
    }
    // The remaining stages reach across chunks and run over the whole array: for n = 4096 that is
    // one pass for half = 1024 and 2048. When n is no larger than a chunk, nothing is left to do.
    RunStages(re, im, n, chunk, n, tw);
}

// Builds the tables if that has not happened yet. Null means a bit count without a table: zero, or
// more than kMaxReverseTableBits.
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
    // Each k yields two outputs, k and m - k, so the loop stops before m / 2. Outputs 0 and m / 2
    // are left to PowerSpectrum.
    for (std::size_t k = 1; k < m / 2; ++k) {
        const double rk = re[k], ik = im[k];
        const double rmk = *(reEnd - k), imk = *(imEnd - k);
        // With Z as the packed transform, h1 is (Z[k] + conj Z[m - k]) / 2, the spectrum of the
        // even samples, and h2 is (Z[k] - conj Z[m - k]) / 2i, that of the odd ones.
        const double h1r = (rk + rmk) * 0.5;
        const double h1i = (ik - imk) * 0.5;
        const double h2r = (ik + imk) * 0.5;
        const double h2i = (rk - rmk) * (-0.5);
        const double wr = wrs[k], wi = wis[k];
        // The real input's value at k is h1 + w * h2, with w the rotation for k; only its squared
        // magnitude is stored.
        const double a = h1r + wr * h2r - wi * h2i;
        const double b = h1i + wr * h2i + wi * h2r;
        out[k] = a * a + b * b;
        // The value at m - k is the conjugate of h1 - w * h2, so the same four halves serve both
        // outputs.
        const double c = h1r - wr * h2r + wi * h2i;
        const double d = -h1i + wr * h2i + wi * h2r;
        *(outEnd - k) = c * c + d * d;
    }
}

// Buffers kept between calls to save allocations. PowerSpectrum uses re and im while its caller's
// data is in samples and power, so these must remain separate vectors.
struct Workspace {
    std::vector<double> re, im;
    std::vector<double> samples, power;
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
            // Rises from 0 over the first half and falls from 1 over the second: for n = 8 the
            // factors are 0, 0.25, 0.5, 0.75, 1, 0.75, 0.5, 0.25.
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
            // A negative count would become a huge size when the factor table is resized.
            if (n <= 0) {
                break;
            }
            const double* f = WindowFactorsFor(type, n).f.data();
            for (std::int32_t i = 0; i < n; ++i) {
                x[i] *= f[i];
            }
            break;
        }
        // Any other type leaves the samples as they are.
        default:
            break;
    }
}

// 1 does not count as a power of two here, so the smallest transform has two points.
bool IsPowerOfTwo(std::int32_t n) {
    return n >= 2 && std::has_single_bit(static_cast<std::uint32_t>(n));
}

std::uint32_t FftBitCount(std::int32_t n) {
    if (n < 2) {
        std::fprintf(stderr, "Error: FFT called with size %d\n", n);
        std::exit(1);
    }
    // The number of trailing zeros is the logarithm only for a power of two: 8 gives 3, but 12
    // would give 2. The transforms therefore check the size before they call this.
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
    // The mask drops index bits above the table's range, as the bit-by-bit path does.
    return (*table)[index & (table->size() - 1)];
}

void FftComplex(std::int32_t n, bool inverse, const double* reIn, const double* imIn,
                double* reOut, double* imOut) {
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
            // Input and output must be different arrays, since writing in place would overwrite
            // values still to be read. A null imIn stands for purely real input.
            reOut[i] = reIn[rev[i]];
            imOut[i] = imIn != nullptr ? imIn[rev[i]] : 0.0;
        }
    } else {
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint32_t j = ReverseBitByBit(static_cast<std::uint32_t>(i), bits);
            // Writes to the reversed position where the table path reads from it. Both give the
            // same order, because reversing twice gives the index back.
            reOut[j] = reIn[i];
            imOut[j] = imIn != nullptr ? imIn[i] : 0.0;
        }
    }
    FftStages(reOut, imOut, size, TwiddlesFor(n, inverse));
    if (inverse) {
        for (std::size_t i = 0; i < size; ++i) {
            // Only the inverse is scaled, so a forward transform followed by an inverse one
            // returns the input, up to rounding.
            reOut[i] /= n;
            imOut[i] /= n;
        }
    }
}

void PowerSpectrum(std::int32_t n, const double* x, double* out) {
    const std::int32_t m = n / 2;
    // The half size must itself be at least 2, so n starts at 4. x is read up to 2 * m values, and
    // out receives m.
    if (!IsPowerOfTwo(m)) {
        FailNotPowerOfTwo(m);
    }
    if (!Tables().built) {
        BuildBitReverseTable();
    }
    const std::uint32_t bits = FftBitCount(m);
    const std::size_t size = static_cast<std::size_t>(m);
    Workspace& ws = Scratch();
    ws.re.resize(size);
    ws.im.resize(size);
    double* re = ws.re.data();
    double* im = ws.im.data();
    // Splitting the even and odd samples into the real and imaginary input and permuting them
    // into bit-reversed order is one pass: z[j] goes to position reverse(j).
    if (bits <= kMaxReverseTableBits) {
        const std::uint32_t* rev = Tables().table[bits].data();
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t j = rev[i];
            re[i] = x[2 * j];
            im[i] = x[2 * j + 1];
        }
    } else {
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t j = ReverseBitByBit(static_cast<std::uint32_t>(i), bits);
            re[i] = x[2 * j];
            im[i] = x[2 * j + 1];
        }
    }
    FftStages(re, im, size, TwiddlesFor(m, false));

    const PostTwiddles& post = PostTwiddlesFor(m);
    PostProcess(re, im, out, size, post.wr.data(), post.wi.data());
    // The packed transform's first value holds both ends of the spectrum: re + im is the value at
    // zero frequency and re - im the one at half the sampling rate. Output 0 is the sum of their
    // squares, because out has no entry m.
    out[0] = (re[0] + im[0]) * (re[0] + im[0]) + (re[0] - im[0]) * (re[0] - im[0]);
    // At k = m / 2 the two halves combine to re + i * im, so the squared magnitude needs no
    // rotation.
    out[size / 2] = re[size / 2] * re[size / 2] + im[size / 2] * im[size / 2];
}

bool ComputeSpectrumValues(const std::deque<std::int32_t>& history,
                           std::deque<std::int32_t>* spectrumOut) {
    // With too little history, *spectrumOut keeps what it held before.
    if (history.size() < kSpectrumSamples) {
        return false;
    }
    Workspace& ws = Scratch();
    ws.samples.resize(kSpectrumSamples);
    // PowerSpectrum writes kSpectrumSamples / 2 values here, so kSpectrumBins must not be smaller
    // than that.
    ws.power.resize(kSpectrumBins);
    ws.values.resize(kSpectrumBins);
    double* buf = ws.samples.data();
    // The newest samples are at the back of the history. They are copied out because the window is
    // applied in place.
    auto it = history.end() - kSpectrumSamples;
    for (std::uint32_t i = 0; i < kSpectrumSamples; ++i, ++it) {
        buf[i] = static_cast<double>(*it);
    }
    ApplyWindow(kWindowHamming, kSpectrumSamples, buf);
    PowerSpectrum(kSpectrumSamples, buf, ws.power.data());
    for (std::uint32_t k = 0; k < kSpectrumBins; ++k) {
        // Rounds to the nearest integer, halves upwards: 2.5 becomes 3.
        const double v = std::floor(ws.power[k] + 0.5);
        // Written so that a NaN also ends at 0: no out-of-range conversion.
        ws.values[k] = v >= kSpectrumValueLimit ? kSpectrumValueLimit
                       : v > 0                  ? static_cast<std::int32_t>(v)
                                                : 0;
    }
    spectrumOut->resize(kSpectrumBins);
    std::copy(ws.values.begin(), ws.values.end(), spectrumOut->begin());
    return true;
}

// Clears the points in every case and returns true only when minF is above maxF. An empty spectrum
// or zero divisions also leave no points but return false, as a normal run does.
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
    // The product is taken in 32 bits before the division, so it is exact only for frequencies
    // below 131072.
    const std::uint32_t kMin = minF * 32768u / kSpectrumTopFrequency;
    const std::uint32_t kMax = maxF * 32768u / kSpectrumTopFrequency;
    // Rounded down to whole divisions: width 805 with 10 divisions gives 800 columns. A width
    // below hDivs gives none, and the loop with its divisions by columns is not entered.
    const std::uint32_t columns = (width / hDivs) * hDivs;
    const std::uint32_t size = static_cast<std::uint32_t>(
        std::min<std::size_t>(spectrum.size(), std::uint32_t{0xFFFFFFFFu}));
    const std::uint32_t last = size - 1;
    // Bins past the end read the last bin.
    auto bin = [&](std::uint32_t k) { return spectrum[std::min(k, last)]; };
    std::int32_t lo = 0;
    std::int32_t hi = 0;
    for (std::uint32_t c = 0; c < columns; ++c) {
        // Column c covers the bins from a up to but not including b. With 1000 bins over 400
        // columns, column 0 takes bins 0 and 1 and column 1 takes 2 to 4.
        const std::uint32_t a = (kMax - kMin) * c / columns + kMin;
        std::uint32_t b = (c + 1) * (kMax - kMin) / columns + kMin;
        if (b == a) {
            // With fewer bins than columns some would cover nothing; these show the bin at a, so
            // neighbouring columns can repeat it.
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
        // The next column starts from this one's last bin, so that its range touches this one and
        // the trace has no vertical gaps. The first column starts from 0 instead.
        lo = hi = bin(b - 1);
    }
    return false;
}

}  // namespace vq::display
