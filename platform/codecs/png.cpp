// PNG through libpng. Reading uses the library's row interface, so that a file
// loads with the samples it stores: gamma and colour chunks describe how to show
// them and change nothing here (the simplified reader would convert to sRGB, and
// a load and save would then alter the picture for good). Palettes, grey, low bit
// depths and transparency chunks are expanded to 8-bit BGRA; 16-bit samples are
// scaled to 8 bits. Writing uses the simplified interface, which writes 8-bit
// BGRA directly.
//
// libpng reports a fatal error through its error function, which must not return:
// ours jumps back to the setjmp in run_decode, which holds only plain C data
// (no object with a destructor), so the jump skips nothing that needed running.
// Warnings are dropped; nothing reaches standard error.
//
// The library is opened on first use (platform/shared_library.h); the entry
// points check that it opened before any step below calls through lib().
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/codecs/codecs.h"
#include "platform/shared_library.h"

namespace zol::codecs {

namespace {

#define PNG_FUNCTIONS(F)                                                                        \
  F(png_create_read_struct) F(png_create_info_struct) F(png_destroy_read_struct)               \
  F(png_set_longjmp_fn) F(png_longjmp) F(png_error) F(png_get_io_ptr) F(png_set_read_fn)       \
  F(png_read_info) F(png_get_image_width) F(png_get_image_height) F(png_get_rowbytes)          \
  F(png_get_bit_depth) F(png_get_color_type) F(png_set_expand) F(png_set_scale_16)             \
  F(png_set_gray_to_rgb) F(png_set_bgr) F(png_set_add_alpha) F(png_set_interlace_handling)     \
  F(png_read_update_info) F(png_read_row) F(png_read_end) F(png_image_write_to_memory)

struct Png {
  PNG_FUNCTIONS(ZOL_LIBRARY_FUNCTION)
};

const Png* png_library() {
  return platform::load_library<Png>(ZOL_SONAME_PNG, [](platform::Binder& bind, Png& t) {
    PNG_FUNCTIONS(ZOL_BIND_FUNCTION)
  });
}

const Png& lib() { return *png_library(); }

// png_jmpbuf, through the table: the macro names the library's function directly.
std::jmp_buf& jump_buffer(png_structp png) {
  return *lib().png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf));
}

// Deflate expands at most 1032 times, and every row takes a filter byte and its
// packed samples: a header announcing more rows than the data left could hold is
// refused before the pixels are allocated.
bool plausible(uint64_t height, uint64_t row_bytes, size_t left) {
  return height * (1 + row_bytes) <= uint64_t(left) * 1032 + 4096;
}

// The decoding steps in plain C terms: the file's bytes, how far the library has
// read them, and where the pixels go.
struct Decoding {
  png_structp png;
  png_infop info;
  const uint8_t* bytes;
  size_t n, at;
  Raster* raster;
  Status status;
};

void read_bytes(png_structp png, png_bytep to, size_t want) {
  auto* d = static_cast<Decoding*>(lib().png_get_io_ptr(png));
  if (want > d->n - d->at) lib().png_error(png, "truncated");
  std::memcpy(to, d->bytes + d->at, want);
  d->at += want;
}

// libpng's longjmp never returns; its pointer, loaded at run time, does not say so.
[[noreturn]] void leave(png_structp png, png_const_charp) {
  lib().png_longjmp(png, 1);
  std::abort();
}

void quiet(png_structp, png_const_charp) {}

// Every form of file becomes four 8-bit samples a pixel in the order B, G, R,
// opacity. Answers the number of interlace passes.
int ask_for_bgra(png_structp png, png_infop info) {
  lib().png_set_expand(png);   // palette to RGB, grey below 8 bits to 8, transparency chunk to opacity
  if (lib().png_get_bit_depth(png, info) == 16) lib().png_set_scale_16(png);
  if (!(lib().png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR)) lib().png_set_gray_to_rgb(png);
  lib().png_set_bgr(png);
  lib().png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);   // only where there is no opacity
  int passes = lib().png_set_interlace_handling(png);
  lib().png_read_update_info(png, info);
  return passes;
}

bool run_decode(Decoding* d) {
  if (setjmp(jump_buffer(d->png))) return false;
  lib().png_set_read_fn(d->png, d, read_bytes);
  lib().png_read_info(d->png, d->info);
  uint32_t width = lib().png_get_image_width(d->png, d->info);
  uint32_t height = lib().png_get_image_height(d->png, d->info);
  d->status = check_limits(width, height);
  size_t row_bytes = lib().png_get_rowbytes(d->png, d->info);
  if (d->status == Status::OK && !plausible(height, row_bytes, d->n - d->at))
    d->status = Status::BAD_MEDIA;
  if (d->status == Status::OK) d->status = size_raster(width, height, d->raster);
  if (d->status != Status::OK) return true;
  int passes = ask_for_bgra(d->png, d->info);
  if (lib().png_get_rowbytes(d->png, d->info) != size_t(width) * 4)
    lib().png_error(d->png, "unexpected form");
  // Row by row into the pixels' home, which is touched only as rows arrive: a
  // file whose data gives out early leaves the rest of a large store uncommitted.
  uint8_t* base = reinterpret_cast<uint8_t*>(d->raster->data);
  for (int pass = 0; pass < passes; pass++)
    for (uint32_t y = 0; y < height; y++)
      lib().png_read_row(d->png, base + size_t(y) * width * 4, nullptr);
  lib().png_read_end(d->png, nullptr);
  return true;
}

}  // namespace

Status decode_png(const uint8_t* bytes, size_t n, Raster* out) {
  if (!png_library()) return Status::NO_LIBRARY;
  Decoding d{};
  d.bytes = bytes;
  d.n = n;
  d.raster = out;
  d.status = Status::OK;
  d.png = lib().png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, leave, quiet);
  if (!d.png) return Status::NO_MEMORY;
  d.info = lib().png_create_info_struct(d.png);
  Status status = Status::NO_MEMORY;
  if (d.info) status = run_decode(&d) ? d.status : Status::BAD_MEDIA;
  lib().png_destroy_read_struct(&d.png, &d.info, nullptr);
  return status;
}

Status encode_png(const uint32_t* p, uint32_t w, uint32_t h, std::vector<uint8_t>* out) {
  if (!png_library()) return Status::NO_LIBRARY;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_BGRA;
  // Speed before the last few per cent of size: the library's default filter
  // search and compression take twice as long as the tools that write PNGs.
  image.flags = PNG_IMAGE_FLAG_FAST;
  // Written once into room for the largest file the pixels can give; asking for
  // the size first would compress everything twice.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  out->resize(size);
  if (!lib().png_image_write_to_memory(&image, out->data(), &size, 0, p, 0, nullptr))
    return Status::BAD_MEDIA;
  out->resize(size);
  return Status::OK;
}

}  // namespace zol::codecs
