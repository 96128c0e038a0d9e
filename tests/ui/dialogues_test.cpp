/*
 * Drives the message, yes/no and progress dialogues in a live scene and checks what is shown and
 * which callbacks run. Tests create a dialogue through the manager, press its buttons by a click
 * at a scene path or by calling the handler, and then look at the returned handle. A handle reads
 * as closed at once, while the object stays in the scene until the next Frame(), so checks on the
 * scene come after that step. The manager is also reached through a static instance, which has to
 * follow screen changes and destruction.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/ui/MessageDialogue.h"
#include "app/ui/ProgressDialogue.h"
#include "app/ui/YesNoDialogue.h"
#include "DialogueScreen.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UiInput.h"

namespace orvane {
namespace {

using testing::BuildScreen;

struct Dialogues : testing::DialogueScreenTest {
  // Gives the texts in child order, so the last one lies in front. Destroyed dialogues are skipped
  // because they stay children of the canvas until they are freed. A dialogue without Panel/Text
  // is read by its Panel/Title, so a live child needs one of the two. Without a canvas the result
  // is empty.
  std::vector<std::string> OpenTexts() {
    std::vector<std::string> out;
    for (SceneObject* c = engine.Find("Canvas"); c && out.empty();) {
      for (int i = 0; i < c->ChildCount(); ++i) {
        SceneObject* d = c->GetChild(i);
        if (d->IsDestroyed()) continue;
        SceneObject* text = d->Find("Panel/Text");
        if (!text) text = d->Find("Panel/Title");
        out.push_back(text->GetComponent<TextLabel>()->GetText());
      }
      break;
    }
    return out;
  }
};

TEST(ProgressText, Formats) {
  struct Case {
    float progress;
    const char* text;
  } cases[] = {{0.5f, "50 %"}, {0.123f, "12.3 %"}, {0.001f, ".1 %"}, {1.0f, "100 %"}, {1.2f, "100 %"},
               {0.0f, " %"},   {-0.5f, " %"},       {NAN, " %"},      {0.9999f, "100 %"}, {0.07f, "7 %"}};
  for (const Case& c : cases) EXPECT_EQ(ProgressDialogue::ProgressText(c.progress), c.text) << c.progress;
}

TEST_F(Dialogues, MessagesStackAndOkClosesTheTopOne) {
  ScopedLogCapture log;
  int oks = 0;
  manager->CreateMessageDialogue("first", [&] { ++oks; });
  // The static call finds the current manager by itself and takes no callback here; it also logs
  // the text.
  DialogueManager::ShowMessage("second");
  EXPECT_EQ(OpenTexts(), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(log.Contains("Message box: second"));

  ClickAt("Canvas/MessageDialogue/Panel/OkButton");  // the first match is the lower one, but the top one is hit
  Frame();
  EXPECT_EQ(OpenTexts(), (std::vector<std::string>{"first"}));
  // The closed dialogue was the one without a callback, so a count of zero shows the click did not
  // reach the lower one.
  EXPECT_EQ(oks, 0);
  ClickAt("Canvas/MessageDialogue/Panel/OkButton");
  Frame();
  EXPECT_EQ(OpenTexts(), std::vector<std::string>{});
  EXPECT_EQ(oks, 1);
}

TEST_F(Dialogues, YesNoCallbacksAndAbsentOnes) {
  std::string calls;
  DialogueHandle first = manager->CreateYesNoDialogue("a?", [&] { calls += "yes "; }, [&] { calls += "no "; });
  ClickAt("Canvas/YesNoDialogue/Panel/NoButton");
  EXPECT_FALSE(first.IsOpen());
  EXPECT_EQ(first.As<YesNoDialogue>(), nullptr);  // closed: found no more
  Frame();
  DialogueHandle second = manager->CreateYesNoDialogue("b?", [&] { calls += "yes "; }, nullptr);
  second.As<YesNoDialogue>()->OnRejectClicked();  // no callback: only closes
  EXPECT_FALSE(second.IsOpen());
  Frame();
  manager->CreateYesNoDialogue("c?", [&] { calls += "yes "; }, nullptr);
  ClickAt("Canvas/YesNoDialogue/Panel/YesButton");
  // The first dialogue adds "no ", the second has no reject callback and adds nothing, the third
  // adds "yes ".
  EXPECT_EQ(calls, "no yes ");
  Frame();
  EXPECT_EQ(engine.Find("Canvas/YesNoDialogue"), nullptr);
}

TEST_F(Dialogues, HandleCloseIsIdempotentAndOutlivesTheDialogue) {
  DialogueHandle h = manager->CreateMessageDialogue("m", nullptr);
  ASSERT_TRUE(h.IsOpen());
  h.Close();
  // No frame has passed, so this call meets a dialogue that is closed but not yet freed.
  h.Close();
  EXPECT_FALSE(h.IsOpen());
  Frame();
  h.Close();  // the dialogue is freed by now
  EXPECT_EQ(h.Get(), nullptr);
  DialogueHandle none;
  none.Close();
  EXPECT_FALSE(none.IsOpen());
}

TEST_F(Dialogues, ProgressUpdatesBarTextAndHidesCancelAtOne) {
  DialogueHandle h = manager->CreateProgressDialogue("Uploading", nullptr);
  auto* progress = h.As<ProgressDialogue>();
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->title->GetText(), "Uploading");
  EXPECT_EQ(progress->progressBar->FillAmount(), 0.0f);
  progress->OnProgressUpdate(0.123f);
  EXPECT_FLOAT_EQ(progress->progressBar->FillAmount(), 0.123f);
  EXPECT_EQ(progress->progressText->GetText(), "12.3 %");
  EXPECT_TRUE(progress->cancelButton->GetSceneObject()->ActiveSelf());
  // NaN counts as no progress: the bar falls back to empty and cancelling stays possible.
  progress->OnProgressUpdate(NAN);
  EXPECT_EQ(progress->progressBar->FillAmount(), 0.0f);
  EXPECT_TRUE(progress->cancelButton->GetSceneObject()->ActiveSelf());
  progress->OnProgressUpdate(1.2f);
  EXPECT_EQ(progress->progressText->GetText(), "100 %");
  EXPECT_EQ(progress->progressBar->FillAmount(), 1.0f);
  EXPECT_FALSE(progress->cancelButton->GetSceneObject()->ActiveSelf());
}

TEST_F(Dialogues, CancellingAsksFirst) {
  int cancelled = 0;
  DialogueHandle h = manager->CreateProgressDialogue("Uploading", [&] { ++cancelled; });
  ClickAt("Canvas/ProgressDialogue/Panel/CancelButton");
  auto* progress = h.As<ProgressDialogue>();
  ASSERT_TRUE(progress->Question().IsOpen());
  EXPECT_EQ(progress->Question().As<YesNoDialogue>()->dialogueMessage->GetText(), "Cancel ?");
  // The question lies over the progress dialogue: its cancel button is not reachable.
  ClickAt("Canvas/ProgressDialogue/Panel/CancelButton");
  ClickAt("Canvas/YesNoDialogue/Panel/NoButton");
  Frame();
  EXPECT_TRUE(h.IsOpen());
  EXPECT_EQ(cancelled, 0);
  progress->OnProgressUpdate(0.5f);  // still running
  EXPECT_EQ(progress->progressText->GetText(), "50 %");

  ClickAt("Canvas/ProgressDialogue/Panel/CancelButton");
  ClickAt("Canvas/YesNoDialogue/Panel/YesButton");
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(h.IsOpen());
  Frame();
  EXPECT_EQ(engine.Find("Canvas/ProgressDialogue"), nullptr);
}

TEST_F(Dialogues, ClosingProgressClosesItsQuestion) {
  int cancelled = 0;
  DialogueHandle h = manager->CreateProgressDialogue("Uploading", [&] { ++cancelled; });
  h.As<ProgressDialogue>()->OnCancelClicked();
  // Copied before the close, since h.As gives null for a closed dialogue and the question could
  // not be reached through it afterwards.
  const DialogueHandle question = h.As<ProgressDialogue>()->Question();
  ASSERT_TRUE(question.IsOpen());
  h.Close();  // the owner closes it (the upload finished)
  EXPECT_FALSE(question.IsOpen());
  Frame();
  EXPECT_EQ(engine.Find("Canvas/YesNoDialogue"), nullptr);
  // Closing through the handle is not a cancel, so the callback stays silent.
  EXPECT_EQ(cancelled, 0);
}

TEST_F(Dialogues, SecondManagerDestroysItselfAndScreenSwitchHandsOver) {
  SceneObject* extra = engine.CreateObject("Extra");
  extra->AddComponent<DialogueManager>();
  // The extra manager marks its own object destroyed while it is being added, and the instance
  // stays with the first.
  EXPECT_TRUE(extra->IsDestroyed());
  EXPECT_EQ(DialogueManager::Instance(), manager);

  int calls = 0;
  engine.RegisterScreen(1, [&](Engine& e) { BuildScreen(e); });
  DialogueHandle progress = manager->CreateProgressDialogue("Uploading", [&] { ++calls; });
  progress.As<ProgressDialogue>()->OnCancelClicked();
  DialogueHandle question = progress.As<ProgressDialogue>()->Question();
  DialogueHandle message = manager->CreateMessageDialogue("m", [&] { ++calls; });
  Frame();

  // The old screen goes with its three dialogues: their handles read as closed and none of the
  // callbacks run, though a cancel question was open.
  ASSERT_TRUE(engine.LoadScreen(1));
  EXPECT_FALSE(progress.IsOpen());
  EXPECT_FALSE(question.IsOpen());
  EXPECT_FALSE(message.IsOpen());
  progress.Close();
  question.Close();
  EXPECT_EQ(calls, 0);

  // Unlike the extra manager above, the one built for the new screen must take over the instance
  // and work.
  DialogueManager* next = DialogueManager::Instance();
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->IsDestroyed());
  EXPECT_EQ(engine.Find("Dialogues"), next->GetSceneObject());
  DialogueHandle h = next->CreateMessageDialogue("after", nullptr);
  EXPECT_TRUE(h.IsOpen());
  Frame();
  EXPECT_EQ(OpenTexts(), (std::vector<std::string>{"after"}));
}

TEST(DialogueManagerInstance, ClearedWhenDestroyed) {
  ScopedLogCapture log;
  {
    Engine engine;
    DialogueManager* manager = BuildScreen(engine);
    EXPECT_EQ(DialogueManager::Instance(), manager);
    engine.Destroy(manager->GetSceneObject());
    EXPECT_EQ(DialogueManager::Instance(), nullptr);
  }
  DialogueManager::ShowMessage("nobody to show it");  // logged, no freed manager used
  EXPECT_TRUE(log.Contains("nobody to show it"));
}

TEST_F(Dialogues, ServerMessagesShowInMessageDialogues) {
  DialogueMessageDisplay display;
  ShowMessage(&display, "Server unreachable");
  EXPECT_EQ(OpenTexts(), (std::vector<std::string>{"Server unreachable"}));
}

}  // namespace
}  // namespace orvane
