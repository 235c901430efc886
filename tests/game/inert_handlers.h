// A handler table whose every entry does nothing: false, an empty name. Tests start from it and
// put their doubles, or the game's own functions, in the entries they watch.
#pragma once

#include <cstring>
#include <type_traits>

#include "game/handlers.h"

namespace orvane_test {

template <class R, class... A>
void MakeInert(R (*&entry)(A...)) {
  entry = [](A...) -> R {
    if constexpr (std::is_same_v<R, const char*>)
      return "";
    else
      return R();
  };
}

inline GameHandlers InertHandlers() {
  GameHandlers h{};
  auto inert = [](auto&... entries) { (MakeInert(entries), ...); };
  inert(h.ShowMessage, h.sprRender, h.sprBeginScene, h.sprEndScene, h.sprLoadMotion, h.backSet, h.frontSet,
        h.backPos, h.charaShow, h.charaHide, h.textShowName, h.courtSetLawyerBack, h.courtSetWitnessBack,
        h.courtSetProsecutorBack, h.courtSetJudgeBack, h.courtSetGuideBack, h.textShowMessage,
        h.textShowScene, h.textShowFull, h.textShowLoud, h.itemMessage, h.itemShow, h.itemHide, h.itemGetShow,
        h.itemGet, h.itemLost, h.itemShowKiroku, h.itemHideKiroku, h.itemSelect, h.inquiryRun,
        h.inquiryDisableSpeech, h.inquiryEnableSpeech, h.inquiryExit, h.inquiryRewind, h.courtShowKakegoe,
        h.courtHideCourtLife, h.courtShowLife, h.courtReduceLife, h.courtSetLife, h.courtSetNolifeScenario,
        h.courtShowPlea, h.bgmPlay, h.FindSoundFile, h.sePlay, h.saveGame, h.itemName, h.HandleSystemButtons,
        h.RegisterButton, h.ClearButtons, h.RemoveSpriteButtons);
  return h;
}

// Whether every entry of the table is set (the table holds function pointers only).
inline bool EveryHandlerSet(const GameHandlers& h) {
  static_assert(sizeof(GameHandlers) % sizeof(void (*)()) == 0);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&h);
  const unsigned char none[sizeof(void (*)())] = {};
  for (size_t at = 0; at < sizeof(GameHandlers); at += sizeof(none))
    if (std::memcmp(bytes + at, none, sizeof(none)) == 0) return false;
  return true;
}

}  // namespace orvane_test
