// The handler table filled with the game's own functions.
#include "game/handlers.h"

#include "game/choice.h"
#include "game/court.h"
#include "game/inquiry.h"
#include "game/message.h"
#include "game/motion.h"
#include "game/resource.h"
#include "game/save.h"
#include "game/sound.h"
#include "game/system_menu.h"

// Value-initialised, so any entry not assigned here stays null. The court entries come from
// AddCourtHandlers.
GameHandlers BuiltGameHandlers() {
  GameHandlers handlers{};
  handlers.sprLoadMotion = &sprLoadMotion;
  handlers.bgmPlay = &bgmPlay;
  handlers.FindSoundFile = &FindSoundFile;
  handlers.sePlay = &sePlay;
  handlers.ShowMessage = &ShowMessage;
  handlers.textShowMessage = &textShowMessage;
  handlers.textShowScene = &textShowScene;
  handlers.textShowFull = &textShowFull;
  handlers.textShowLoud = &textShowLoud;
  handlers.itemMessage = &itemMessage;
  AddCourtHandlers(handlers);
  handlers.saveGame = &saveGame;
  handlers.inquiryRun = &inquiryRun;
  handlers.inquiryEnableSpeech = &inquiryEnableSpeech;
  handlers.inquiryDisableSpeech = &inquiryDisableSpeech;
  handlers.inquiryExit = &inquiryExit;
  handlers.inquiryRewind = &inquiryRewind;
  handlers.itemName = &ItemName;
  handlers.HandleSystemButtons = &HandleSystemButtons;
  handlers.RegisterButton = &RegisterButton;
  handlers.ClearButtons = &ClearButtons;
  handlers.RemoveSpriteButtons = &RemoveSpriteButtons;
  return handlers;
}

GameHandlers& Handlers() {
  // Built once on the first call. Every later call returns the same table, so entries written
  // through this reference stay in place for all callers.
  static GameHandlers handlers = BuiltGameHandlers();
  return handlers;
}
