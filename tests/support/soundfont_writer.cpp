#include "support/soundfont_writer.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace tunelet::testing {
namespace {

using Bytes = std::vector<char>;

void Put(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

void PutName(Bytes& out, const char* name) {
  char field[20] = {};
  std::strncpy(field, name, sizeof field - 1);
  out.insert(out.end(), field, field + sizeof field);
}

Bytes Chunk(const char* id, const Bytes& body) {
  Bytes out(id, id + 4);
  Put(out, static_cast<std::uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) out.push_back(0);
  return out;
}

Bytes List(const char* type, const std::vector<Bytes>& chunks) {
  Bytes body(type, type + 4);
  for (const Bytes& chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
  return Chunk("LIST", body);
}

// The preset, instrument and sample records, each list closed by its terminal record.
Bytes PresetData(std::uint32_t frames) {
  Bytes phdr, pbag, pmod(10, 0), pgen, inst, ibag, imod(10, 0), igen, shdr;
  for (int i = 0; i < 2; ++i) {
    PutName(phdr, i == 0 ? "Sine" : "EOP");
    Put(phdr, 0, 2);  // program
    Put(phdr, 0, 2);  // bank
    Put(phdr, static_cast<std::uint32_t>(i), 2);
    Put(phdr, 0, 4);
    Put(phdr, 0, 4);
    Put(phdr, 0, 4);
  }
  Put(pbag, 0, 2), Put(pbag, 0, 2), Put(pbag, 1, 2), Put(pbag, 0, 2);
  Put(pgen, 41, 2), Put(pgen, 0, 2);  // instrument 0
  Put(pgen, 0, 2), Put(pgen, 0, 2);
  PutName(inst, "Sine"), Put(inst, 0, 2);
  PutName(inst, "EOI"), Put(inst, 1, 2);
  Put(ibag, 0, 2), Put(ibag, 0, 2), Put(ibag, 2, 2), Put(ibag, 0, 2);
  Put(igen, 54, 2), Put(igen, 1, 2);  // loops while the key is held
  Put(igen, 53, 2), Put(igen, 0, 2);  // sample 0, which closes the zone
  Put(igen, 0, 2), Put(igen, 0, 2);
  for (int i = 0; i < 2; ++i) {
    PutName(shdr, i == 0 ? "Sine" : "EOS");
    Put(shdr, i == 0 ? 0 : frames, 4);
    Put(shdr, i == 0 ? frames : 0, 4);
    Put(shdr, i == 0 ? 8 : 0, 4);
    Put(shdr, i == 0 ? frames - 8 : 0, 4);
    Put(shdr, i == 0 ? 44100 : 0, 4);
    shdr.push_back(static_cast<char>(i == 0 ? 69 : 0));  // A440 at its own pitch
    shdr.push_back(0);
    Put(shdr, 0, 2);
    Put(shdr, i == 0 ? 1 : 0, 2);  // mono
  }
  return List("pdta", {Chunk("phdr", phdr), Chunk("pbag", pbag), Chunk("pmod", pmod), Chunk("pgen", pgen),
                       Chunk("inst", inst), Chunk("ibag", ibag), Chunk("imod", imod), Chunk("igen", igen),
                       Chunk("shdr", shdr)});
}

}  // namespace

bool WriteSoundfont(const std::filesystem::path& path, std::int64_t sampleFrames) {
  const auto frames = static_cast<std::uint32_t>(sampleFrames);
  Bytes version;
  Put(version, 2, 2), Put(version, 1, 2);
  const Bytes info =
      List("INFO", {Chunk("ifil", version), Chunk("isng", Bytes{'E', 'M', 'U', '8', '0', '0', '0', 0}),
                    Chunk("INAM", Bytes{'T', 'e', 's', 't', 0, 0})});
  // The sample is followed by the 46 zero frames the format asks for.
  const std::uint64_t sampleBytes = (static_cast<std::uint64_t>(frames) + 46) * 2;
  const Bytes pdta = PresetData(frames);
  std::ofstream out(path, std::ios::binary);
  Bytes head{'R', 'I', 'F', 'F'};
  Put(head, static_cast<std::uint32_t>(4 + info.size() + 12 + 8 + sampleBytes + pdta.size()), 4);
  head.insert(head.end(), {'s', 'f', 'b', 'k'});
  head.insert(head.end(), info.begin(), info.end());
  head.insert(head.end(), {'L', 'I', 'S', 'T'});
  Put(head, static_cast<std::uint32_t>(4 + 8 + sampleBytes), 4);
  head.insert(head.end(), {'s', 'd', 't', 'a', 's', 'm', 'p', 'l'});
  Put(head, static_cast<std::uint32_t>(sampleBytes), 4);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  // One period of 100 frames at 441 Hz repeated: cheap to write however long the sample is.
  std::vector<std::int16_t> block(1 << 16);
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] = static_cast<std::int16_t>(
        std::lround(12000 * std::sin(2 * std::numbers::pi * static_cast<double>(i % 100) / 100)));
  }
  for (std::uint64_t left = frames; left > 0;) {
    const std::uint64_t piece = std::min<std::uint64_t>(left, block.size());
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(piece * 2));
    left -= piece;
  }
  const Bytes tail(46 * 2, 0);
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  out.write(pdta.data(), static_cast<std::streamsize>(pdta.size()));
  return static_cast<bool>(out);
}

}  // namespace tunelet::testing
