// Operand pairs (float bits) for the flush-to-zero comparison: subnormal
// operands of both signs, sums, differences and products that land below,
// on and just above 2^-126 (among them a product that rounds up to 2^-126
// only with the subnormal grid), zeros of both signs, and ordinary values.
#pragma once
#include <stdint.h>

static const uint32_t ftzCases[][2] = {
    {0x00000001u, 0x3F800000u}, // smallest subnormal, 1
    {0x807FFFFFu, 0x3F800000u}, // largest negative subnormal, 1
    {0x00400000u, 0x00400000u}, // two subnormals
    {0x00800000u, 0x3F000000u}, // 2^-126 * 0.5 -> tiny
    {0x80800000u, 0x3F000000u}, // -2^-126 * 0.5 -> tiny, negative
    {0x3F7FFFFFu, 0x00800000u}, // (1 - 2^-24) 2^-126: rounds up to 2^-126 on the subnormal grid only
    {0xBF7FFFFFu, 0x00800000u}, // the same, negative
    {0x3F7FFFFEu, 0x00800000u}, // (1 - 2^-23) 2^-126: tiny either way
    {0x3F800001u, 0x00800000u}, // (1 + 2^-23) 2^-126: normal
    {0x00800001u, 0x80800000u}, // sum 2^-149, difference ~2^-125
    {0x00800001u, 0x00800000u}, // difference 2^-149 -> tiny
    {0x00C00000u, 0x00800000u}, // difference 2^-127 -> tiny
    {0x01000000u, 0x00800000u}, // difference 2^-126 exactly
    {0x1F800000u, 0x1F800000u}, // 2^-64 squared: 2^-128 -> tiny
    {0x1FC00000u, 0x20000000u}, // 1.5 2^-64 * 2^-63
    {0x20000000u, 0x1F800000u}, // 2^-63 * 2^-64 = 2^-127 -> tiny
    {0x20800000u, 0x1F800000u}, // 2^-62 * 2^-64 = 2^-126 exactly
    {0x00000000u, 0x80000000u}, // +0, -0
    {0x80000000u, 0x80000000u}, // -0, -0
    {0x80000001u, 0x00000000u}, // negative subnormal, +0
    {0x3F800000u, 0x40000000u}, // 1, 2
    {0xBF800000u, 0x3DCCCCCDu}, // -1, 0.1
    {0x7F7FFFFFu, 0x40000000u}, // largest float * 2 -> inf
    {0x0D000000u, 0x32000000u}, // 2^-101 * 2^-27 = 2^-128 -> tiny
};
static const int ftzCaseCount = sizeof ftzCases / sizeof ftzCases[0];

// The operations compared, in this order: a+b, a-b, a*b, max(a,b), min(a,b), a<b.
enum { FTZ_ADD, FTZ_SUB, FTZ_MUL, FTZ_MAX, FTZ_MIN, FTZ_LT, FTZ_OPS };
