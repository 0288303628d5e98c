// OpenCL C 1.2 kernels of the executor. One launch of each kernel serves
// every job of a call: a job is one patch (a position at one scale), the
// global id's last dimension.
//
// The host sends the exact sample coordinates (index pair and weight per
// patch row and column), so the kernels only interpolate: the coordinate
// arithmetic stays in one place, in double precision, on the host.
//
// No contraction into fused multiply-adds: the reference rounds every
// product and sum on its own, and so must these kernels.
#pragma OPENCL FP_CONTRACT OFF

// The block's geometry, given by the host at build time.
#if !defined(KEL_PATCH_SIDE) || !defined(KEL_FEATURE_CELLS) || !defined(KEL_FEATURE_CHANNELS) || \
    !defined(FHOG_DIRECTIONS)
#error "build with -DKEL_PATCH_SIDE, -DKEL_FEATURE_CELLS, -DKEL_FEATURE_CHANNELS, -DFHOG_DIRECTIONS"
#endif
#define PATCH KEL_PATCH_SIDE
#define CHROMA (PATCH / 2)
// The histogram grid: the feature cells and a ring of one cell around them.
#define CELLS (KEL_FEATURE_CELLS + 2)
#define GRID KEL_FEATURE_CELLS
#define PLANE (GRID * GRID)
#define PLANES KEL_FEATURE_CHANNELS
#define CELL_SIDE (PATCH / CELLS)
// A feature plane with every row written twice in a row: the circular shift
// by dx becomes a plain offset, the same for every row.
#define WIDE_PLANE (2 * PLANE)
#define DIRECTIONS FHOG_DIRECTIONS
#define BINS (2 * DIRECTIONS)
// The reference's gradient loop handles pixels 1 .. 96 of a 104-pixel row as
// eight lanes, the last six one by one, and the two differ in their rounding and
// tie-breaking (see pixel_gradient and cell_histograms).
#define LAST_VECTOR_PIXEL 96

// One axis of a job's sample table: per sample, the lower and upper source
// index and the weight of the upper one.
#define AXIS_STRIDE_LUMA (PATCH * 3)
#define AXIS_STRIDE_CHROMA (CHROMA * 3)
#define TABLE_LUMA_X 0
#define TABLE_LUMA_Y (TABLE_LUMA_X + AXIS_STRIDE_LUMA)
#define TABLE_CHROMA_X (TABLE_LUMA_Y + AXIS_STRIDE_LUMA)
#define TABLE_CHROMA_Y (TABLE_CHROMA_X + AXIS_STRIDE_CHROMA)
#define TABLE_INTS (TABLE_CHROMA_Y + AXIS_STRIDE_CHROMA)

// Job header ints: frame width, frame height, chroma order (1: U first).
#define JOB_WIDTH 0
#define JOB_HEIGHT 1
#define JOB_U_FIRST 2
#define JOB_MODEL 3
#define JOB_INTS 4

inline float lerp_pair(float a, float b, float w)
{
    return (1.0f - w) * a + w * b;
}

inline float sample_plane(__global const uchar* plane, int stride, __global const int* rows,
                          __global const int* cols, int row, int col, int step, int offset)
{
    const int y0 = rows[row * 3];
    const int y1 = rows[row * 3 + 1];
    const float wy = as_float(rows[row * 3 + 2]);
    const int x0 = cols[col * 3] * step + offset;
    const int x1 = cols[col * 3 + 1] * step + offset;
    const float wx = as_float(cols[col * 3 + 2]);
    const float top = lerp_pair((float)plane[y0 * stride + x0], (float)plane[y0 * stride + x1], wx);
    const float bottom =
        lerp_pair((float)plane[y1 * stride + x0], (float)plane[y1 * stride + x1], wx);
    return lerp_pair(top, bottom, wy);
}

inline uchar to_channel(float value)
{
    return (uchar)clamp(rint(value), 0.0f, 255.0f);
}

// The 104 x 104 RGB patch of every job, planes R, G, B of 104 x 104 bytes.
__kernel void sample_patch(__global const uchar* frame, __global const int* jobs,
                           __global const int* tables, __global uchar* rgb)
{
    const int px = get_global_id(0);
    const int py = get_global_id(1);
    const int job = get_global_id(2);
    __global const int* info = jobs + job * JOB_INTS;
    __global const int* table = tables + job * TABLE_INTS;
    const int width = info[JOB_WIDTH];
    const int height = info[JOB_HEIGHT];
    __global const uchar* chroma = frame + width * height;

    const float y = sample_plane(frame, width, table + TABLE_LUMA_Y, table + TABLE_LUMA_X, py, px,
                                 1, 0);
    const int uOffset = info[JOB_U_FIRST] ? 0 : 1;
    const float u = sample_plane(chroma, width, table + TABLE_CHROMA_Y, table + TABLE_CHROMA_X,
                                 py / 2, px / 2, 2, uOffset);
    const float v = sample_plane(chroma, width, table + TABLE_CHROMA_Y, table + TABLE_CHROMA_X,
                                 py / 2, px / 2, 2, 1 - uOffset);

    const float luma = 1.164383f * (y - 16.0f);
    const float r = luma + 1.596027f * (v - 128.0f);
    const float g = luma - 0.391762f * (u - 128.0f) - 0.812968f * (v - 128.0f);
    const float b = luma + 2.017232f * (u - 128.0f);
    __global uchar* out = rgb + job * 3 * PATCH * PATCH + py * PATCH + px;
    out[0] = to_channel(r);
    out[PATCH * PATCH] = to_channel(g);
    out[2 * PATCH * PATCH] = to_channel(b);
}

// Gradient of the channel with the largest squared length at pixel (x, y).
// Ties go to the later channel (blue over green over red) for pixels 1 .. 96
// of a row and to the earlier one for the rest: the reference computes the
// first 96 pixels of a row eight at a time with selects that keep the
// second operand on equality, and the last ones one by one with strict
// comparisons.
inline void pixel_gradient(__global const uchar* patch, int x, int y, float* gx, float* gy,
                           float* length2)
{
    const bool laterWins = x <= LAST_VECTOR_PIXEL;
    for (int channel = 0; channel < 3; ++channel) {
        __global const uchar* p = patch + channel * PATCH * PATCH;
        const int dx = (int)p[y * PATCH + x + 1] - (int)p[y * PATCH + x - 1];
        const int dy = (int)p[(y + 1) * PATCH + x] - (int)p[(y - 1) * PATCH + x];
        const float l2 = (float)(dx * dx + dy * dy);
        if (channel == 0 || l2 > *length2 || (laterWins && l2 == *length2)) {
            *length2 = l2;
            *gx = (float)dx;
            *gy = (float)dy;
        }
    }
}

// The bin of the direction closest to the gradient: o for a positive dot
// product, o + 9 for a negative one; a later direction wins only when
// strictly closer.
inline int orientation_bin(float gx, float gy, __constant const float* directions)
{
    float best = 0.0f;
    int bin = 0;
    for (int o = 0; o < DIRECTIONS; ++o) {
        const float dot = gx * directions[2 * o] + gy * directions[2 * o + 1];
        if (dot > best) {
            best = dot;
            bin = o;
        } else if (-dot > best) {
            best = -dot;
            bin = o + DIRECTIONS;
        }
    }
    return bin;
}

// Weight of a pixel's vote for the cell whose index along the axis is
// `cell`: the pixel sits between cells floor(p) and floor(p) + 1 of the
// 26-cell grid with p = (x + 0.5) / 4 - 0.5.
inline float vote_weight(int x, int cell)
{
    const float p = ((float)x + 0.5f) / (float)CELL_SIDE - 0.5f;
    const float lower = floor(p);
    const float upper = p - lower;
    return (int)lower == cell ? 1.0f - upper : upper;
}

// Gradient histograms of the 26 x 26 cells, 18 bins each, gathered per cell
// from the 8 x 8 pixels that vote into it, in the raster order of the
// pixels so that every bin sums its votes in the same order as a scatter
// over the patch would. Pixels 1 .. 96 of a row scale the horizontal weight
// by the magnitude first, the last ones scale the product of the weights.
__kernel void cell_histograms(__global const uchar* rgb, __constant const float* directions,
                              __global float* histograms)
{
    const int cx = get_global_id(0);
    const int cy = get_global_id(1);
    const int job = get_global_id(2);
    __global const uchar* patch = rgb + job * 3 * PATCH * PATCH;
    float bins[BINS];
    for (int o = 0; o < BINS; ++o) {
        bins[o] = 0.0f;
    }
    const int y0 = max(1, CELL_SIDE * cy - CELL_SIDE / 2);
    const int y1 = min(PATCH - 2, CELL_SIDE * cy + CELL_SIDE + CELL_SIDE / 2 - 1);
    const int x0 = max(1, CELL_SIDE * cx - CELL_SIDE / 2);
    const int x1 = min(PATCH - 2, CELL_SIDE * cx + CELL_SIDE + CELL_SIDE / 2 - 1);
    for (int y = y0; y <= y1; ++y) {
        const float wy = vote_weight(y, cy);
        for (int x = x0; x <= x1; ++x) {
            float gx = 0.0f;
            float gy = 0.0f;
            float length2 = 0.0f;
            pixel_gradient(patch, x, y, &gx, &gy, &length2);
            const int bin = orientation_bin(gx, gy, directions);
            const float v = sqrt(length2);
            const float wx = vote_weight(x, cx);
            const float vote = x <= LAST_VECTOR_PIXEL ? wy * (wx * v) : (wy * wx) * v;
            bins[bin] += vote;
        }
    }
    __global float* out = histograms + ((job * CELLS + cy) * CELLS + cx) * BINS;
    for (int o = 0; o < BINS; ++o) {
        out[o] = bins[o];
    }
}

inline float cell_energy(__global const float* histogram)
{
    float energy = 0.0f;
    for (int o = 0; o < DIRECTIONS; ++o) {
        const float both = histogram[o] + histogram[o + DIRECTIONS];
        energy += both * both;
    }
    return energy;
}

// The 22 windowed feature planes of every job. Cell (y, x) of the 24 x 24
// grid is cell (y + 1, x + 1) of the histogram grid; its four 2 x 2 blocks
// are, in order, the lower right, upper right, lower left and upper left.
__kernel void feature_planes(__global const float* histograms, __global const float* window,
                             __global float* features, __global float* wide)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int job = get_global_id(2);
    __global const float* grid = histograms + job * CELLS * CELLS * BINS;
    float e[3][3];
    for (int dy = 0; dy < 3; ++dy) {
        for (int dx = 0; dx < 3; ++dx) {
            e[dy][dx] = cell_energy(grid + ((y + dy) * CELLS + x + dx) * BINS);
        }
    }
    const float4 z1 = (float4)(e[1][1], e[0][1], e[1][0], e[0][0]);
    const float4 z2 = (float4)(e[1][2], e[0][2], e[1][1], e[0][1]);
    const float4 z3 = (float4)(e[2][1], e[1][1], e[2][0], e[1][0]);
    const float4 z4 = (float4)(e[2][2], e[1][2], e[2][1], e[1][1]);
    const float4 nn = 0.2f * sqrt(z1 + z2 + z3 + z4 + 0.0001f);
    const float4 n = 0.1f / nn;

    __global const float* h = grid + ((y + 1) * CELLS + x + 1) * BINS;
    const float w = window[y * GRID + x];
    __global float* out = features + job * PLANES * PLANE + y * GRID + x;
    float4 texture = (float4)(0.0f);
    for (int o = 0; o < BINS; o += 3) {
        const float4 h0 = fmin((float4)(h[o]), nn) * n;
        const float4 h1 = fmin((float4)(h[o + 1]), nn) * n;
        const float4 h2 = fmin((float4)(h[o + 2]), nn) * n;
        out[o * PLANE] = ((h0.x + h0.y) + (h0.z + h0.w)) * w;
        out[(o + 1) * PLANE] = ((h1.x + h1.y) + (h1.z + h1.w)) * w;
        out[(o + 2) * PLANE] = ((h2.x + h2.y) + (h2.z + h2.w)) * w;
        texture += h0 + h1 + h2;
    }
    texture *= 0.4714f;
    out[BINS * PLANE] = texture.x * w;
    out[(BINS + 1) * PLANE] = texture.y * w;
    out[(BINS + 2) * PLANE] = texture.z * w;
    out[(BINS + 3) * PLANE] = texture.w * w;
    // Every row once more, twice over (see gaussian_kernel).
    __global const float* from = features + job * PLANES * PLANE + y * GRID + x;
    __global float* to = wide + job * PLANES * WIDE_PLANE + y * 2 * GRID + x;
    for (int p = 0; p < PLANES; ++p) {
        to[p * WIDE_PLANE] = from[p * PLANE];
        to[p * WIDE_PLANE + GRID] = from[p * PLANE];
    }
}

// Sum of squares of every job's feature set: one work-group per job, its
// items sum strided partial sums, then a tree in local memory.
#define ENERGY_GROUP 64
__kernel __attribute__((reqd_work_group_size(ENERGY_GROUP, 1, 1))) void feature_energy(
    __global const float* features, __global float* energies)
{
    __local float partial[ENERGY_GROUP];
    const int item = get_local_id(0);
    const int job = get_group_id(0);
    __global const float* f = features + job * PLANES * PLANE;
    float sum = 0.0f;
    for (int i = item; i < PLANES * PLANE; i += ENERGY_GROUP) {
        sum += f[i] * f[i];
    }
    partial[item] = sum;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int span = ENERGY_GROUP / 2; span > 0; span /= 2) {
        if (item < span) {
            partial[item] += partial[item + span];
        }
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    if (item == 0) {
        energies[job] = partial[0];
    }
}

// Gaussian kernel of every job at every circular offset (dy, dx):
// k = exp(-max(0, E(x) + E(z) - 2 c) / (N sigma^2)) with
// c = sum over planes and cells of x(t) z(t + d). The model x is the job's
// own patch (training) or a model slot; its energy comes with it.
__kernel void gaussian_kernel(__global const float* features, __global const float* wide,
                              __global const float* models, __global const int* jobs,
                              __global const float* modelEnergies, __global const float* energies,
                              float inverseScale, __global float* kernels)
{
    const int dx = get_global_id(0);
    const int dy = get_global_id(1);
    const int job = get_global_id(2);
    const int slot = jobs[job * JOB_INTS + JOB_MODEL];
    __global const float* z = wide + job * PLANES * WIDE_PLANE;
    __global const float* x =
        slot < 0 ? features + job * PLANES * PLANE : models + slot * PLANES * PLANE;
    const float ex = slot < 0 ? energies[job] : modelEnergies[job];
    float c = 0.0f;
    for (int p = 0; p < PLANES; ++p) {
        __global const float* xp = x + p * PLANE;
        __global const float* zp = z + p * WIDE_PLANE + dx;
        float plane = 0.0f;
        for (int r = 0; r < GRID; ++r) {
            __global const float* xr = xp + r * GRID;
            __global const float* zr = zp + ((r + dy) % GRID) * 2 * GRID;
            float row = 0.0f;
            for (int col = 0; col < GRID; ++col) {
                row += xr[col] * zr[col];
            }
            plane += row;
        }
        c += plane;
    }
    const float distance = fmax(0.0f, ex + energies[job] - 2.0f * c);
    kernels[job * PLANE + dy * GRID + dx] = exp(-distance * inverseScale);
}

// Forward DFT of side 24 along the rows of every job's kernel:
// t(r, v) = sum over c of k(r, c) e^(-2 pi i v c / 24). The table holds
// cos and sin of 2 pi m / 24, m = 0 .. 23.
__kernel void dft_rows(__global const float* kernels, __constant const float* twiddles,
                       __global float* rows)
{
    const int v = get_global_id(0);
    const int r = get_global_id(1);
    const int job = get_global_id(2);
    __global const float* k = kernels + job * PLANE + r * GRID;
    float re = 0.0f;
    float im = 0.0f;
    for (int c = 0; c < GRID; ++c) {
        const int m = (v * c) % GRID;
        re += k[c] * twiddles[2 * m];
        im -= k[c] * twiddles[2 * m + 1];
    }
    __global float* out = rows + (job * PLANE + r * GRID + v) * 2;
    out[0] = re;
    out[1] = im;
}

// The columns: K(u, v) = sum over r of t(r, v) e^(-2 pi i u r / 24),
// complex values row after row, real part first.
__kernel void dft_columns(__global const float* rows, __constant const float* twiddles,
                          __global float* spectra)
{
    const int v = get_global_id(0);
    const int u = get_global_id(1);
    const int job = get_global_id(2);
    __global const float* t = rows + job * PLANE * 2;
    float re = 0.0f;
    float im = 0.0f;
    for (int r = 0; r < GRID; ++r) {
        const int m = (u * r) % GRID;
        const float c = twiddles[2 * m];
        const float s = twiddles[2 * m + 1];
        const float a = t[(r * GRID + v) * 2];
        const float b = t[(r * GRID + v) * 2 + 1];
        re += a * c + b * s;
        im += b * c - a * s;
    }
    __global float* out = spectra + (job * PLANE + u * GRID + v) * 2;
    out[0] = re;
    out[1] = im;
}
