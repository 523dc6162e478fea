/*
 * Every image reader returns 6 (WrongFormat) without reading the stream or filling the slot or
 * pixel buffer.
 */
#include "core/ImageReaders.h"

CoreResult ReadJpeg(std::istream&, ImageSlot&, std::unique_ptr<uint8_t[]>&) { return 6; }
CoreResult ReadPng(std::istream&, ImageSlot&, std::unique_ptr<uint8_t[]>&) { return 6; }
CoreResult ReadBmp(std::istream&, ImageSlot&, std::unique_ptr<uint8_t[]>&) { return 6; }
CoreResult ReadTga(std::istream&, ImageSlot&, std::unique_ptr<uint8_t[]>&) { return 6; }
