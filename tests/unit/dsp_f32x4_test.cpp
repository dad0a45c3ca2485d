// The four-lane operations against the scalar code they stand in for, lane
// by lane, on the values where instruction sets disagree: NaNs, signed zeros,
// ties, infinities, subnormals. Runs on whichever implementation the target
// has (SSE2 on x86-64, NEON on aarch64).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/sv_f32x4.h"
#include "dsp/sv_fastmath.h"

#if defined(SV_F32X4)
namespace {

uint32_t bits(float x) { return sv_fastmath_bits(x); }

struct Lanes {
    float v[4];
};
Lanes lanes(sv_f32x4 a) {
    Lanes l;
    sv_f32x4_storeu(l.v, a);
    return l;
}
// A mask as 1 (all ones) or 0 (all zero) per lane, 2 for anything else.
std::vector<int> mask_lanes(sv_f32x4_mask m) {
    const Lanes l = lanes(sv_f32x4_select(m, sv_f32x4_set1(1.0f), sv_f32x4_set1(0.0f)));
    const Lanes t = lanes(sv_f32x4_select(m, sv_f32x4_set1(0.0f), sv_f32x4_set1(1.0f)));
    std::vector<int> out;
    for (int k = 0; k < 4; ++k) out.push_back(l.v[k] == 1.0f && t.v[k] == 0.0f ? 1 : l.v[k] == 0.0f && t.v[k] == 1.0f ? 0 : 2);
    return out;
}

// Arithmetic results: the same bits, or both NaN (which NaN an operation
// with two NaN operands gives is the processor's choice, and the compiler may
// swap the scalar operands).
bool same_result(float got, float want) {
    return bits(got) == bits(want) || (std::isnan(got) && std::isnan(want));
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kTiny = std::numeric_limits<float>::denorm_min();
const float kValues[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.5f, kNaN, -kNaN, kInf, -kInf, kTiny, -3.0f * kTiny, 1e-20f, 3.0e38f};
constexpr size_t kValueCount = sizeof kValues / sizeof kValues[0];

// Operands i and j of kValues in lane 0, the lanes above holding other pairs
// (a steps by 1 per lane, b by `stride`), as floats and as vectors.
struct Operands {
    float a[4], b[4];
    sv_f32x4 va, vb;
};
Operands operands(size_t i, size_t j, size_t stride) {
    Operands o;
    for (size_t k = 0; k < 4; ++k) {
        o.a[k] = kValues[(i + k) % kValueCount];
        o.b[k] = kValues[(j + stride * k) % kValueCount];
    }
    o.va = sv_f32x4_setr(o.a[0], o.a[1], o.a[2], o.a[3]);
    o.vb = sv_f32x4_setr(o.b[0], o.b[1], o.b[2], o.b[3]);
    return o;
}
// Every pair of values, each starting the lanes of one operand set.
template <class Check> void for_each_operands(size_t stride, Check check) {
    for (size_t i = 0; i < kValueCount; ++i)
        for (size_t j = 0; j < kValueCount; ++j)
            check(operands(i, j, stride));
}

struct Binary {
    const char* name;
    sv_f32x4 (*vec)(sv_f32x4, sv_f32x4);
    sv_f32x4 (*lo)(sv_f32x4, sv_f32x4);
    float (*scalar)(float, float);
    bool exact; // no arithmetic: the bits themselves, NaNs included
};
const Binary kBinary[] = {
    {"add", sv_f32x4_add, sv_f32x4_add_lo, [](float a, float b) { return a + b; }, false},
    {"sub", sv_f32x4_sub, sv_f32x4_sub_lo, [](float a, float b) { return a - b; }, false},
    {"mul", sv_f32x4_mul, sv_f32x4_mul_lo, [](float a, float b) { return a * b; }, false},
    {"max", sv_f32x4_max, sv_f32x4_max_lo, sv_fastmath_max, true},
    {"min", sv_f32x4_min, sv_f32x4_min_lo, sv_fastmath_min, true},
};

// Every pair of values, each pair in every lane (the other lanes hold other
// pairs), for the four-lane form; lane 0 for the _lo form.
TEST(SvF32x4, BinaryOperationsMatchScalarPerLane) {
    for (const Binary& op : kBinary) {
        for_each_operands(3, [&](const Operands& o) {
            const float* a = o.a;
            const float* b = o.b;
            const sv_f32x4 va = o.va, vb = o.vb;
            const Lanes got = lanes(op.vec(va, vb));
            const float lo = sv_f32x4_get_lo(op.lo(va, vb));
            for (int k = 0; k < 4; ++k) {
                const float want = op.scalar(a[k], b[k]);
                const bool ok = op.exact ? bits(got.v[k]) == bits(want) : same_result(got.v[k], want);
                EXPECT_TRUE(ok) << op.name << "(" << a[k] << ", " << b[k] << ") lane " << k << ": 0x"
                                << std::hex << bits(got.v[k]) << ", scalar 0x" << bits(want);
            }
            const float want0 = op.scalar(a[0], b[0]);
            EXPECT_TRUE(op.exact ? bits(lo) == bits(want0) : same_result(lo, want0))
                << op.name << "_lo(" << a[0] << ", " << b[0] << ")";
        });
    }
}

TEST(SvF32x4, ComparisonsSelectAbsAndSeedMatchScalarPerLane) {
    for_each_operands(5, [&](const Operands& o) {
        const float* a = o.a;
        const float* b = o.b;
        const sv_f32x4 va = o.va, vb = o.vb;
        const std::vector<int> lt = mask_lanes(sv_f32x4_lt(va, vb));
        const std::vector<int> le = mask_lanes(sv_f32x4_le(va, vb));
        const Lanes sel = lanes(sv_f32x4_select(sv_f32x4_lt(va, vb), va, vb));
        const Lanes abs = lanes(sv_f32x4_abs(va));
        const Lanes seed = lanes(sv_f32x4_sub_bits_from(0x7EF0E840u, va));
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "a " << a[k] << ", b " << b[k] << ", lane " << k);
            EXPECT_EQ(lt[k], a[k] < b[k] ? 1 : 0);
            EXPECT_EQ(le[k], a[k] <= b[k] ? 1 : 0);
            EXPECT_EQ(bits(sel.v[k]), bits(a[k] < b[k] ? a[k] : b[k]));
            EXPECT_EQ(bits(abs.v[k]), bits(sv_fastmath_abs(a[k])));
            EXPECT_EQ(bits(seed.v[k]), 0x7EF0E840u - bits(a[k]));
        }
        EXPECT_EQ(mask_lanes(sv_f32x4_lt_lo(va, vb))[0], a[0] < b[0] ? 1 : 0);
    });
}

// The lane moves, each lane told apart by its value.
TEST(SvF32x4, LaneMoves) {
    const sv_f32x4 a = sv_f32x4_setr(1.0f, 2.0f, 3.0f, 4.0f);
    const sv_f32x4 b = sv_f32x4_setr(5.0f, 6.0f, 7.0f, 8.0f);
    const sv_f32x4 c = sv_f32x4_setr(9.0f, 10.0f, 11.0f, 12.0f);
    const sv_f32x4 d = sv_f32x4_setr(13.0f, 14.0f, 15.0f, 16.0f);
    auto v = [](sv_f32x4 x) {
        const Lanes l = lanes(x);
        return std::vector<float>(l.v, l.v + 4);
    };
    using F = std::vector<float>;
    EXPECT_EQ(v(a), (F{1, 2, 3, 4}));
    EXPECT_EQ(v(sv_f32x4_set1(-2.5f)), (F{-2.5f, -2.5f, -2.5f, -2.5f}));
    EXPECT_EQ(v(sv_f32x4_splat_lo(b)), (F{5, 5, 5, 5}));
    EXPECT_EQ(v(sv_f32x4_pack_lo(a, b, c, d)), (F{1, 5, 9, 13}));
    EXPECT_EQ(v(sv_f32x4_move_lo(a, b)), (F{5, 2, 3, 4}));
    EXPECT_EQ(v(sv_f32x4_rotate_up(a)), (F{4, 1, 2, 3}));
    EXPECT_EQ(v(sv_f32x4_rotate_down(a)), (F{2, 3, 4, 1}));
    EXPECT_EQ(v(sv_f32x4_ext1(a, b)), (F{2, 3, 4, 5}));
    EXPECT_EQ(v(sv_f32x4_ext3(a, b)), (F{4, 5, 6, 7}));
    EXPECT_EQ(v(sv_f32x4_zip_lo(a, b)), (F{1, 5, 2, 6}));
    EXPECT_EQ(v(sv_f32x4_zip_hi(a, b)), (F{3, 7, 4, 8}));
    EXPECT_EQ(v(sv_f32x4_swap_halves(a)), (F{3, 4, 1, 2}));
    EXPECT_EQ(sv_f32x4_get_lo(a), 1.0f);
    EXPECT_EQ(sv_f32x4_get_lo(sv_f32x4_lane1_lo(a)), 2.0f);
    EXPECT_EQ(sv_f32x4_get_lo(sv_f32x4_lane2_lo(a)), 3.0f);
    EXPECT_EQ(sv_f32x4_get_lo(sv_f32x4_lane3_lo(a)), 4.0f);
    EXPECT_EQ(sv_f32x4_get_lo(sv_f32x4_set_lo(-7.0f)), -7.0f);

    const float mem[2] = {0.25f, -0.75f};
    EXPECT_EQ(sv_f32x4_get_lo(sv_f32x4_load_lo(mem + 1)), -0.75f);
    float out[3] = {1.0f, 1.0f, 1.0f};
    sv_f32x4_store_lo(out + 1, d);
    EXPECT_EQ(std::vector<float>(out, out + 3), (F{1, 13, 1})) << "store_lo writes one float";
    float pair[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    sv_f32x4_store_lo2(pair + 1, c);
    EXPECT_EQ(std::vector<float>(pair, pair + 4), (F{1, 9, 10, 1})) << "store_lo2 writes two floats";
    sv_f32x4_store_hi2(pair, d);
    EXPECT_EQ(std::vector<float>(pair, pair + 4), (F{15, 16, 10, 1})) << "store_hi2 writes two floats";
}

// Masks shifted toward the higher lanes, zeros coming in, and the "any lane"
// test, for a mask with one lane set in each position.
TEST(SvF32x4, MaskShiftsAndAny) {
    const sv_f32x4 zero = sv_f32x4_set1(0.0f);
    EXPECT_FALSE(sv_f32x4_mask_any(sv_f32x4_lt(zero, zero)));
    for (int k = 0; k < 4; ++k) {
        float x[4] = {0, 0, 0, 0};
        x[k] = -1.0f;
        const sv_f32x4_mask m = sv_f32x4_lt(sv_f32x4_setr(x[0], x[1], x[2], x[3]), zero);
        std::vector<int> one(4, 0), up1(4, 0), up2(4, 0);
        one[k] = 1;
        if (k + 1 < 4) up1[k + 1] = 1;
        if (k + 2 < 4) up2[k + 2] = 1;
        EXPECT_EQ(mask_lanes(m), one) << k;
        EXPECT_EQ(mask_lanes(sv_f32x4_mask_up1(m)), up1) << k;
        EXPECT_EQ(mask_lanes(sv_f32x4_mask_up2(m)), up2) << k;
        EXPECT_TRUE(sv_f32x4_mask_any(m)) << k;
        std::vector<int> both = one;
        if (k + 1 < 4) both[k + 1] = 1;
        EXPECT_EQ(mask_lanes(sv_f32x4_mask_or(m, sv_f32x4_mask_up1(m))), both) << k;
    }
}

} // namespace
#endif
