// Image file loading: the loader chain and the probes.
#include "imaging/codec/dimg_load.h"

#include "base/dfile.h"
#include "imaging/codec/dimg_bmp.h"
#include "imaging/codec/dimg_jpeg.h"
#include "imaging/codec/dimg_png.h"
#include "imaging/codec/dimg_susie.h"
#include "imaging/dimage.h"

bool DimgLoad(DFile& file, DImage& image) {
  // Loaders are tried in order until one returns true; a loader that refuses the file leaves the
  // choice to the next one.
  if (DimgLoadBitmap(image, file) || DimgLoadPNG(image, file) || DimgLoadJPEG(image, file) ||
      DimgLoadSusie(image, file))
    return true;
  dimg_detail::LogFileFailure("[DimgLoad] ", file, ": Load Error");
  return false;
}

bool DimgGetInfo(DFile& file, std::int32_t* width, std::int32_t* height, std::int32_t* bit_count) {
  // The bitmap probe fills the int32 outputs directly, whereas the PNG and JPEG probes report
  // unsigned sizes that are converted below.
  if (DimgInfoBitmap(file, width, height, bit_count)) return true;
  std::uint32_t w = 0, h = 0;
  // bit_count may be written by a probe that then refuses the file; width and height are set only
  // on success.
  if (DimgInfoPNG(&w, &h, bit_count, file) || DimgInfoJPEG(&w, &h, bit_count, file)) {
    *width = static_cast<std::int32_t>(w);
    *height = static_cast<std::int32_t>(h);
    return true;
  }
  return false;
}

std::int32_t DimgGetBitCount(DFile& file) {
  std::int32_t w = 0, h = 0, bits = 0;
  // A file that no probe recognises yields 0 rather than a bit count.
  return DimgGetInfo(file, &w, &h, &bits) ? bits : 0;
}

bool DimgGetSize(DFile& file, std::int32_t* width, std::int32_t* height) {
  std::int32_t bits = 0;
  return DimgGetInfo(file, width, height, &bits);
}
