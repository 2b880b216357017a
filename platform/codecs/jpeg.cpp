// JPEG through libjpeg-turbo, reading and writing its BGRA forms (a grey file
// loads as grey pixels; writing drops opacity; quality 90). A CMYK or YCCK file is
// read as CMYK and turned into RGB here: the library converts no ink to light.
//
// libjpeg reports a fatal error by calling error_exit, which must not return. Ours
// jumps back to the setjmp of the function that started the work. Those functions
// hold only plain C data between the setjmp and the library calls (no object with
// a destructor), so the jump skips nothing that needed running. Messages are
// dropped; the warnings of data that ends early (the file's, or a scan's before
// its blocks are all coded) count as errors, so a damaged file fails instead of
// loading with grey rows, and a small file announcing a huge picture stops as its
// data runs out instead of filling gigabytes with nothing.
//
// The library is opened on first use (platform/shared_library.h); the entry
// points check that it opened before any step below calls through lib().
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/codecs/codecs.h"
#include "platform/shared_library.h"

namespace zol::codecs {

namespace {

// jpeg_create_decompress and jpeg_create_compress are macros over the two
// Create functions, which take the library version and the struct's size.
#define JPEG_FUNCTIONS(F)                                                                     \
  F(jpeg_std_error) F(jpeg_CreateDecompress) F(jpeg_mem_src) F(jpeg_read_header)             \
  F(jpeg_start_decompress) F(jpeg_read_scanlines) F(jpeg_finish_decompress)                  \
  F(jpeg_destroy_decompress) F(jpeg_CreateCompress) F(jpeg_mem_dest) F(jpeg_set_defaults)    \
  F(jpeg_set_quality) F(jpeg_start_compress) F(jpeg_write_scanlines) F(jpeg_finish_compress) \
  F(jpeg_destroy_compress)

struct Jpeg {
  JPEG_FUNCTIONS(ZOL_LIBRARY_FUNCTION)
};

const Jpeg* jpeg_library() {
  return platform::load_library<Jpeg>(ZOL_SONAME_JPEG, [](platform::Binder& bind, Jpeg& t) {
    JPEG_FUNCTIONS(ZOL_BIND_FUNCTION)
  });
}

const Jpeg& lib() { return *jpeg_library(); }

constexpr int QUALITY = 90;
// Rows asked of the library at once. Given a whole row group of a subsampled file
// the library upsamples straight into our rows; given one row at a time it works
// in a spare row and copies, which took two thirds again the decoding time.
constexpr JDIMENSION ROWS_PER_READ = 16;

struct Errors {
  jpeg_error_mgr manager;   // first, so the library's pointer is also ours
  std::jmp_buf back;
};

[[noreturn]] void leave(j_common_ptr info) {
  std::longjmp(reinterpret_cast<Errors*>(info->err)->back, 1);
}

void quiet_message(j_common_ptr info, int level) {
  int code = info->err->msg_code;
  if (level == -1 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) leave(info);
}

void quiet_output(j_common_ptr) {}

void hook(Errors* errors) {
  lib().jpeg_std_error(&errors->manager);
  errors->manager.error_exit = leave;
  errors->manager.emit_message = quiet_message;
  errors->manager.output_message = quiet_output;
}

// Each 8x8 block of every component of a Huffman-coded file costs at least one bit
// in its first scan, so a header announcing more blocks than the bytes left after
// it could code is refused before the pixels are allocated.
bool plausible(const jpeg_decompress_struct& info) {
  if (info.arith_code) return true;
  uint64_t blocks = 0;
  for (int i = 0; i < info.num_components; i++)
    blocks += uint64_t(info.comp_info[i].width_in_blocks) * info.comp_info[i].height_in_blocks;
  return blocks <= uint64_t(info.src->bytes_in_buffer) * 8 + 64;
}

// Ink is read as CMYK. Files with Adobe's marker store it inverted (0 is full ink),
// as Photoshop writes them; others store it plainly. Light is what the ink leaves.
bool is_ink(const jpeg_decompress_struct& info) {
  return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

uint8_t light(uint32_t colour, uint32_t black) { return uint8_t((colour * black + 127) / 255); }

// Turns rows of C, M, Y, K bytes into pixel words in place (four bytes each way).
void ink_to_light(uint8_t* row, size_t pixels, bool inverted) {
  uint8_t flip = inverted ? 0 : 255;
  for (size_t i = 0; i < pixels; i++, row += 4) {
    uint32_t c = row[0] ^ flip, m = row[1] ^ flip, y = row[2] ^ flip, k = row[3] ^ flip;
    row[0] = light(y, k);
    row[1] = light(m, k);
    row[2] = light(c, k);
    row[3] = 255;
  }
}

// The decoding steps, in plain C terms: `pixels` is null until the size is known
// and checked; a nonzero status stops before any allocation.
struct Decoding {
  jpeg_decompress_struct info;
  Errors errors;
  Raster* raster;
  Status status;
};

bool run_decode(Decoding* d, const uint8_t* bytes, size_t n) {
  if (setjmp(d->errors.back)) return false;
  lib().jpeg_mem_src(&d->info, bytes, (unsigned long)n);
  lib().jpeg_read_header(&d->info, TRUE);
  d->status = check_limits(d->info.image_width, d->info.image_height);
  if (d->status == Status::OK && !plausible(d->info)) d->status = Status::BAD_MEDIA;
  if (d->status == Status::OK)
    d->status = size_raster(d->info.image_width, d->info.image_height, d->raster);
  if (d->status != Status::OK) return true;
  bool ink = is_ink(d->info);
  d->info.out_color_space = ink ? JCS_CMYK : JCS_EXT_BGRA;
  lib().jpeg_start_decompress(&d->info);
  uint8_t* base = reinterpret_cast<uint8_t*>(d->raster->data);
  size_t stride = size_t(d->raster->width) * 4;
  while (d->info.output_scanline < d->info.output_height) {
    JSAMPROW rows[ROWS_PER_READ];
    JDIMENSION first = d->info.output_scanline;
    JDIMENSION count = std::min<JDIMENSION>(ROWS_PER_READ, d->info.output_height - first);
    for (JDIMENSION i = 0; i < count; i++) rows[i] = base + stride * (first + i);
    JDIMENSION got = lib().jpeg_read_scanlines(&d->info, rows, count);
    if (ink) ink_to_light(rows[0], size_t(d->raster->width) * got, d->info.saw_Adobe_marker);
  }
  lib().jpeg_finish_decompress(&d->info);
  return true;
}

struct Encoding {
  jpeg_compress_struct info;
  Errors errors;
  unsigned char* memory;
  unsigned long size;
};

bool run_encode(Encoding* e, const uint32_t* p, uint32_t w, uint32_t h) {
  if (setjmp(e->errors.back)) return false;
  lib().jpeg_mem_dest(&e->info, &e->memory, &e->size);
  e->info.image_width = w;
  e->info.image_height = h;
  e->info.input_components = 4;
  e->info.in_color_space = JCS_EXT_BGRA;
  lib().jpeg_set_defaults(&e->info);
  lib().jpeg_set_quality(&e->info, QUALITY, TRUE);
  lib().jpeg_start_compress(&e->info, TRUE);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(p);
  while (e->info.next_scanline < h) {
    JSAMPROW row = const_cast<uint8_t*>(base) + size_t(w) * 4 * e->info.next_scanline;
    lib().jpeg_write_scanlines(&e->info, &row, 1);
  }
  lib().jpeg_finish_compress(&e->info);
  return true;
}

}  // namespace

Status decode_jpeg(const uint8_t* bytes, size_t n, Raster* out) {
  if (!jpeg_library()) return Status::NO_LIBRARY;
  Decoding d{};
  d.raster = out;
  d.status = Status::OK;
  d.info.err = &d.errors.manager;
  hook(&d.errors);
  lib().jpeg_CreateDecompress(&d.info, JPEG_LIB_VERSION, sizeof d.info);
  bool done = run_decode(&d, bytes, n);
  lib().jpeg_destroy_decompress(&d.info);
  return done ? d.status : Status::BAD_MEDIA;
}

Status encode_jpeg(const uint32_t* p, uint32_t w, uint32_t h, std::vector<uint8_t>* out) {
  if (!jpeg_library()) return Status::NO_LIBRARY;
  Encoding e{};
  e.info.err = &e.errors.manager;
  hook(&e.errors);
  lib().jpeg_CreateCompress(&e.info, JPEG_LIB_VERSION, sizeof e.info);
  bool done = run_encode(&e, p, w, h);
  lib().jpeg_destroy_compress(&e.info);
  if (done) out->assign(e.memory, e.memory + e.size);
  std::free(e.memory);
  return done ? Status::OK : Status::BAD_MEDIA;
}

}  // namespace zol::codecs
