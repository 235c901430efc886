// The audio compression manager's calls: the driver table and conversion streams.
#include "platform/dsound/acm.h"

#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace orvane::acm {
namespace {

// An open conversion. It keeps its driver alive for as long as the stream exists, next to the
// decoder that driver made.
struct Stream {
  std::shared_ptr<Driver> driver;
  std::unique_ptr<Decoder> decoder;
};

// One mutex guards both the driver list and the set of open streams, and every function here takes
// it before touching either.
struct Registry {
  std::mutex lock;
  std::vector<std::shared_ptr<Driver>> drivers;
  std::set<Stream*> streams;  // open streams, so a stale handle is refused
};

// Built on first use with the four built-in drivers, in order MS ADPCM, IMA ADPCM, A-law, u-law.
// It is allocated once and never freed, so it stays usable while other statics are being
// destroyed.
Registry& R() {
  static Registry* r = [] {
    Registry* reg = new Registry;
    reg->drivers = {MakeMsAdpcmDriver(), MakeImaAdpcmDriver(), MakeG711Driver(WAVE_FORMAT_ALAW),
                    MakeG711Driver(WAVE_FORMAT_MULAW)};
    return reg;
  }();
  return *r;
}

// Searches from the back, so the driver registered last for a tag wins over the built-in one. The
// shared_ptr copy lets the caller use the driver after the lock is released.
std::shared_ptr<Driver> Find(WORD tag) {
  Registry& r = R();
  std::lock_guard<std::mutex> l(r.lock);
  for (auto it = r.drivers.rbegin(); it != r.drivers.rend(); ++it) {
    if ((*it)->Tag() == tag) return *it;
  }
  return nullptr;
}

Stream* Lookup(HACMSTREAM h) {
  Registry& r = R();
  std::lock_guard<std::mutex> l(r.lock);
  Stream* s = reinterpret_cast<Stream*>(h);
  // The handle is only compared against the set of open streams, not dereferenced, so a closed or
  // unknown handle gives null.
  return r.streams.count(s) ? s : nullptr;
}

// Compares the six fixed fields but not cbSize, so a destination with extra bytes still matches.
bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
  return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
         a.nAvgBytesPerSec == b.nAvgBytesPerSec && a.nBlockAlign == b.nBlockAlign &&
         a.wBitsPerSample == b.wBitsPerSample;
}

}  // namespace

void RegisterDriver(std::shared_ptr<Driver> driver) {
  if (!driver) return;
  Registry& r = R();
  std::lock_guard<std::mutex> l(r.lock);
  r.drivers.push_back(std::move(driver));
}

}  // namespace orvane::acm

using orvane::acm::Lookup;

// Only the default driver (null) is accepted. cb must cover at least the 16 bytes before cbSize,
// and the copy is cut to cb. With cb 16 the cbSize field of dst is left unwritten.
MMRESULT acmFormatSuggest(HACMDRIVER driver, LPWAVEFORMATEX src, LPWAVEFORMATEX dst, DWORD cb, DWORD flags) {
  if (driver || !src || !dst || cb < 16) return MMSYSERR_INVALPARAM;
  // Any flag other than WFORMATTAG, such as NCHANNELS, gives MMSYSERR_NOTSUPPORTED.
  if (flags & ~DWORD{ACM_FORMATSUGGESTF_WFORMATTAG}) return MMSYSERR_NOTSUPPORTED;
  // The drivers only decode to PCM, so a requested tag other than PCM cannot be met.
  if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && dst->wFormatTag != WAVE_FORMAT_PCM)
    return ACMERR_NOTPOSSIBLE;
  auto d = orvane::acm::Find(src->wFormatTag);
  WAVEFORMATEX pcm{};
  if (!d || !d->Suggest(*src, &pcm)) return ACMERR_NOTPOSSIBLE;
  std::memcpy(dst, &pcm, cb < sizeof(pcm) ? cb : sizeof(pcm));
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER driver, LPWAVEFORMATEX src, LPWAVEFORMATEX dst,
                       LPWAVEFILTER filter, DWORD_PTR callback, DWORD_PTR, DWORD flags) {
  // Cleared first so that every failure leaves a null handle.
  if (stream) *stream = nullptr;
  if (driver || !src || !dst || filter || callback) return MMSYSERR_INVALPARAM;
  // A null handle pointer is allowed only for a query.
  if (!stream && !(flags & ACM_STREAMOPENF_QUERY)) return MMSYSERR_INVALPARAM;
  auto d = orvane::acm::Find(src->wFormatTag);
  WAVEFORMATEX pcm{};
  // dst must equal the driver's suggestion field for field; no other rate, depth or channel count
  // is converted to.
  if (!d || !d->Suggest(*src, &pcm) || !orvane::acm::SameFormat(pcm, *dst)) return ACMERR_NOTPOSSIBLE;
  if (flags & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;
  // The unique_ptr frees the stream if the driver's Open fails.
  auto s = std::make_unique<orvane::acm::Stream>();
  s->driver = d;
  s->decoder = d->Open(*src, pcm);
  if (!s->decoder) return ACMERR_NOTPOSSIBLE;
  auto& r = orvane::acm::R();
  std::lock_guard<std::mutex> l(r.lock);
  // The stream is registered under the lock before its handle is handed out, so Lookup finds it
  // from the first call on.
  r.streams.insert(s.get());
  *stream = reinterpret_cast<HACMSTREAM>(s.release());
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, LPDWORD output, DWORD flags) {
  orvane::acm::Stream* s = Lookup(stream);
  if (!s) return MMSYSERR_INVALHANDLE;
  // flags above DESTINATION are refused, so the two-way choice on the next line covers every
  // accepted value.
  if (!output || flags > ACM_STREAMSIZEF_DESTINATION) return MMSYSERR_INVALPARAM;
  DWORD n = flags == ACM_STREAMSIZEF_SOURCE ? s->decoder->OutputSize(input) : s->decoder->InputSize(input);
  // A zero result happens, for example, when the source is shorter than one block.
  if (n == 0) return ACMERR_NOTPOSSIBLE;
  *output = n;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD) {
  if (!Lookup(stream)) return MMSYSERR_INVALHANDLE;
  if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER) || !header->pbSrc || !header->pbDst) {
    return MMSYSERR_INVALPARAM;
  }
  // Preparing only checks the header and marks it. The buffers themselves are used only in
  // acmStreamConvert.
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD) {
  orvane::acm::Stream* s = Lookup(stream);
  if (!s) return MMSYSERR_INVALHANDLE;
  if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  // DONE is cleared before the conversion and set after it, on failure too, together with the used
  // lengths.
  header->fdwStatus &= ~DWORD{ACMSTREAMHEADER_STATUSF_DONE};
  DWORD used = 0, made = 0;
  bool ok = s->decoder->Convert(header->pbSrc, header->cbSrcLength, &used, header->pbDst, header->cbDstLength,
                                &made);
  header->cbSrcLengthUsed = used;
  header->cbDstLengthUsed = made;
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return ok ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD) {
  if (!Lookup(stream)) return MMSYSERR_INVALHANDLE;
  if (!header) return MMSYSERR_INVALPARAM;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  header->fdwStatus &= ~DWORD{ACMSTREAMHEADER_STATUSF_PREPARED};
  return MMSYSERR_NOERROR;
}

// The stream leaves the set under the lock. The unique_ptr then deletes it and its decoder when
// the function returns, outside the lock.
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD) {
  auto& r = orvane::acm::R();
  std::unique_ptr<orvane::acm::Stream> s;
  {
    std::lock_guard<std::mutex> l(r.lock);
    auto* p = reinterpret_cast<orvane::acm::Stream*>(stream);
    if (!r.streams.erase(p)) return MMSYSERR_INVALHANDLE;
    s.reset(p);
  }
  return MMSYSERR_NOERROR;
}
