// Fixtures of the HD pack tests: PNG files written and read with libpng
// (an independent reader of the dump's sheets), standard error captured
// around a call, and a PPU whose VRAM and CGRAM the test fills.
#pragma once
#include <png.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "../host/test_util.h"

// A PNG of any colour type and depth; sample(x, y, channel) gives each
// channel's value at the file's bit depth (palette indices for type 3).
struct PngSpec {
  int w = 8, h = 8, color_type = PNG_COLOR_TYPE_RGBA, depth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<png_byte> trns;
  std::function<unsigned(int x, int y, int c)> sample;
};

inline int PngChannels(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
  }
}

inline bool WritePng(const std::string &path, const PngSpec &s) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)s.w, (png_uint_32)s.h, s.depth, s.color_type,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), (int)s.palette.size());
  if (!s.trns.empty()) png_set_tRNS(png, info, s.trns.data(), (int)s.trns.size(), nullptr);
  png_write_info(png, info);
  const int ch = PngChannels(s.color_type);
  const size_t row_bytes = ((size_t)s.w * ch * s.depth + 7) / 8;
  std::vector<std::vector<png_byte>> rows((size_t)s.h, std::vector<png_byte>(row_bytes, 0));
  for (int y = 0; y < s.h; y++) {
    for (int x = 0; x < s.w; x++) {
      for (int c = 0; c < ch; c++) {
        unsigned v = s.sample(x, y, c);
        size_t bit = ((size_t)x * ch + c) * s.depth;
        png_byte *row = rows[(size_t)y].data();
        if (s.depth == 16) {
          row[bit / 8] = (png_byte)(v >> 8);
          row[bit / 8 + 1] = (png_byte)v;
        } else if (s.depth == 8) {
          row[bit / 8] = (png_byte)v;
        } else {
          int shift = 8 - s.depth - (int)(bit % 8);
          row[bit / 8] |= (png_byte)((v & ((1u << s.depth) - 1)) << shift);
        }
      }
    }
  }
  std::vector<png_bytep> ptrs;
  for (auto &r : rows) ptrs.push_back(r.data());
  png_write_image(png, ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

// A plain 8-bit RGBA PNG from 0xAARRGGBB pixels.
inline bool WriteArgbPng(const std::string &path, int w, int h, const std::vector<uint32_t> &argb) {
  PngSpec s;
  s.w = w;
  s.h = h;
  s.sample = [&](int x, int y, int c) {
    uint32_t p = argb[(size_t)y * w + x];
    return c == 3 ? p >> 24 : (p >> (16 - 8 * c)) & 0xFF;
  };
  return WritePng(path, s);
}

// Reads a PNG with libpng as 8-bit RGBA, returned as 0xAARRGGBB.
inline bool ReadPngArgb(const std::string &path, int *w, int *h, std::vector<uint32_t> *argb) {
  png_image img = {};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> buf(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) return false;
  *w = (int)img.width;
  *h = (int)img.height;
  argb->resize((size_t)*w * *h);
  for (size_t i = 0; i < argb->size(); i++)
    (*argb)[i] = (uint32_t)buf[4 * i + 3] << 24 | (uint32_t)buf[4 * i] << 16 | (uint32_t)buf[4 * i + 1] << 8 |
                 buf[4 * i + 2];
  return true;
}

// The lines of a text, without their line feeds.
inline std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return out;
}

// Everything a call writes to standard error.
inline std::string CaptureStderr(const std::function<void()> &fn) {
  fflush(stderr);
  char tmpl[] = "/tmp/zorvane_stderr_XXXXXX";
  int fd = mkstemp(tmpl);
  int saved = dup(2);
  dup2(fd, 2);
  fn();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(fd);
  std::string text = ReadText(tmpl);
  unlink(tmpl);
  return text;
}
