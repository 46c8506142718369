#pragma once

// GCC 12's AVX-512 unpack intrinsics pass an undefined operand that -Wuninitialized
// reports from inside the system header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

// Only ReverbKernel.cpp includes this.

namespace Reverb
{
// The two data movements of the line network that compilers do not vectorise well,
// one version per instruction set; the network code is instantiated with each.
// transpose turns 16 rows of 16 floats into 16 columns (line-major tap data into
// sample-major rows and back); shiftIn delays every row by one sample, the row's
// carry value entering at the front; limit holds a row's values to [-1, 1], letting
// not-a-number pass (x86's max and min return their second operand when unordered).
// Vector is a float vector of the set's width. The AVX-512 body is written out by
// hand and needs only the transpose, on registers.
using Square = float[16][16];

struct PlainMoves
{
    using Vector = float __attribute__ ((vector_size (16)));

    static void transpose (const Square& in, Square& out) noexcept
    {
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
                out[c][r] = in[r][c];
    }

    static void shiftIn (const Square& in, const float* carry, Square& out) noexcept
    {
        for (int r = 0; r < 16; ++r)
        {
            out[r][0] = carry[r];
            for (int c = 1; c < 16; ++c)
                out[r][c] = in[r][c - 1];
        }
    }

    static void limit (float (&row)[16]) noexcept
    {
        for (int quarter = 0; quarter < 16; quarter += 4)
        {
            const auto lowerHeld = _mm_max_ps (_mm_set1_ps (-1.0f), _mm_loadu_ps (row + quarter));
            _mm_storeu_ps (row + quarter, _mm_min_ps (_mm_set1_ps (1.0f), lowerHeld));
        }
    }
};

struct Avx2Moves
{
    using Vector = float __attribute__ ((vector_size (32)));

    __attribute__ ((target ("avx2"), noinline)) static void transpose (const Square& in, Square& out) noexcept
    {
        for (int blockRow = 0; blockRow < 16; blockRow += 8)
            for (int blockColumn = 0; blockColumn < 16; blockColumn += 8)
                transpose8 (in, out, blockRow, blockColumn);
    }

    __attribute__ ((target ("avx2"), noinline)) static void shiftIn (const Square& in, const float* carry,
                                                                      Square& out) noexcept
    {
        // Rotate each half up by one lane, then let lane 0 take what comes before it.
        const auto rotate = _mm256_setr_epi32 (7, 0, 1, 2, 3, 4, 5, 6);

        for (int r = 0; r < 16; ++r)
        {
            const auto low = _mm256_permutevar8x32_ps (_mm256_load_ps (in[r]), rotate);
            const auto high = _mm256_permutevar8x32_ps (_mm256_load_ps (in[r] + 8), rotate);
            _mm256_store_ps (out[r], _mm256_blend_ps (low, _mm256_set1_ps (carry[r]), 1));
            _mm256_store_ps (out[r] + 8, _mm256_blend_ps (high, low, 1));
        }
    }

    __attribute__ ((target ("avx2"))) static inline void limit (float (&row)[16]) noexcept
    {
        for (int half = 0; half < 16; half += 8)
        {
            const auto lowerHeld = _mm256_max_ps (_mm256_set1_ps (-1.0f), _mm256_loadu_ps (row + half));
            _mm256_storeu_ps (row + half, _mm256_min_ps (_mm256_set1_ps (1.0f), lowerHeld));
        }
    }

private:
    __attribute__ ((target ("avx2"), always_inline)) static inline void transpose8 (const Square& in, Square& out,
                                                                                     int row, int column) noexcept
    {
        __m256 r[8], t[8], s[8];

        for (int k = 0; k < 8; ++k)
            r[k] = _mm256_load_ps (in[row + k] + column);

        for (int k = 0; k < 8; k += 2)
        {
            t[k] = _mm256_unpacklo_ps (r[k], r[k + 1]);
            t[k + 1] = _mm256_unpackhi_ps (r[k], r[k + 1]);
        }

        for (int k = 0; k < 8; k += 4)
        {
            s[k] = _mm256_shuffle_ps (t[k], t[k + 2], 0x44);
            s[k + 1] = _mm256_shuffle_ps (t[k], t[k + 2], 0xee);
            s[k + 2] = _mm256_shuffle_ps (t[k + 1], t[k + 3], 0x44);
            s[k + 3] = _mm256_shuffle_ps (t[k + 1], t[k + 3], 0xee);
        }

        for (int k = 0; k < 4; ++k)
        {
            _mm256_store_ps (out[column + k] + row, _mm256_permute2f128_ps (s[k], s[k + 4], 0x20));
            _mm256_store_ps (out[column + k + 4] + row, _mm256_permute2f128_ps (s[k], s[k + 4], 0x31));
        }
    }
};

struct Avx512Moves
{
    // Sixteen rows held in registers, transposed in place.
    __attribute__ ((target ("avx512f"), always_inline)) static inline void transpose (__m512 (&r)[16]) noexcept
    {
        __m512 t[16];

        // Pairs of rows, then pairs of pairs: a 4 x 4 transpose inside each 128-bit lane.
        for (int k = 0; k < 16; k += 2)
        {
            t[k] = _mm512_unpacklo_ps (r[k], r[k + 1]);
            t[k + 1] = _mm512_unpackhi_ps (r[k], r[k + 1]);
        }

        for (int k = 0; k < 16; k += 4)
        {
            r[k] = asFloats (_mm512_unpacklo_pd (asDoubles (t[k]), asDoubles (t[k + 2])));
            r[k + 1] = asFloats (_mm512_unpackhi_pd (asDoubles (t[k]), asDoubles (t[k + 2])));
            r[k + 2] = asFloats (_mm512_unpacklo_pd (asDoubles (t[k + 1]), asDoubles (t[k + 3])));
            r[k + 3] = asFloats (_mm512_unpackhi_pd (asDoubles (t[k + 1]), asDoubles (t[k + 3])));
        }

        // Then the 128-bit lanes themselves, in two steps.
        for (int k = 0; k < 16; k += 8)
            for (int q = 0; q < 4; ++q)
            {
                t[k + q] = _mm512_shuffle_f32x4 (r[k + q], r[k + q + 4], 0x88);
                t[k + q + 4] = _mm512_shuffle_f32x4 (r[k + q], r[k + q + 4], 0xdd);
            }

        for (int q = 0; q < 8; ++q)
        {
            r[q] = _mm512_shuffle_f32x4 (t[q], t[q + 8], 0x88);
            r[q + 8] = _mm512_shuffle_f32x4 (t[q], t[q + 8], 0xdd);
        }
    }

private:
    __attribute__ ((target ("avx512f"), always_inline)) static inline __m512d asDoubles (__m512 v) noexcept
    {
        return _mm512_castps_pd (v);
    }

    __attribute__ ((target ("avx512f"), always_inline)) static inline __m512 asFloats (__m512d v) noexcept
    {
        return _mm512_castpd_ps (v);
    }
};
} // namespace Reverb

#pragma GCC diagnostic pop
