#include "app/ui/DialogueTemplates.h"

#include <string>

#include "app/ui/DialogueManager.h"
#include "app/ui/WidgetBuild.h"
#include "app/ui/MessageDialogue.h"
#include "app/ui/MobileLoginDialogue.h"
#include "app/ui/NewUserSessionDialogue.h"
#include "app/ui/PCLoginDialogue.h"
#include "app/ui/ProgressDialogue.h"
#include "app/ui/YesNoDialogue.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/TextInput.h"

namespace orvane {

namespace {

Button* AddButton(Engine& engine, SceneObject* panel, const std::string& name, const std::string& caption,
                  float x) {
  return AddCaptionButton(engine, panel, name, caption, {0.5f, 0.0f}, {180.0f, 56.0f}, {x, 48.0f});
}

// Shade and panel; returns the panel.
SceneObject* Frame(Engine& engine, const std::string& name, SceneObject*& root) {
  root = engine.CreateObject(name);
  root->SetActive(false);
  root->AddComponent<RectTransform>()->StretchToParent();
  root->AddComponent<Image>()->color = Color(0.0f, 0.0f, 0.0f, 0.5f);
  SceneObject* panel = engine.CreateObject("Panel", root);
  PlaceWidget(panel, {0.5f, 0.5f}, {640.0f, 320.0f}, {});
  panel->AddComponent<Image>()->color = Color(0.95f, 0.95f, 0.95f, 1.0f);
  return panel;
}

// A caption on the left and a one-line input on the right, `y` below the panel's top.
TextInput* AddInput(Engine& engine, SceneObject* panel, const std::string& name, const std::string& caption,
                    float y) {
  AddLabel(engine, panel, name + "Caption", {0.5f, 1.0f}, {180.0f, 50.0f}, {-210.0f, y}, 24.0f)->text = caption;
  SceneObject* o = engine.CreateObject(name, panel);
  PlaceWidget(o, {0.5f, 1.0f}, {400.0f, 50.0f}, {90.0f, y});
  o->AddComponent<Image>()->color = Color(1.0f, 1.0f, 1.0f, 1.0f);
  auto* input = o->AddComponent<TextInput>();
  SceneObject* text = engine.CreateObject("Text", o);
  auto* textRect = text->AddComponent<RectTransform>();
  textRect->StretchToParent();
  textRect->sizeDelta = {-20.0f, 0.0f};  // 10 pixels inside each side
  input->textComponent = text->AddComponent<TextLabel>();
  input->textComponent->alignment = TextAlignment::MiddleLeft;
  input->textComponent->fontSize = 24.0f;
  return input;
}

// A line for hints and errors ("Panel/Status").
TextLabel* AddStatus(Engine& engine, SceneObject* panel, float y) {
  TextLabel* label = AddLabel(engine, panel, "Status", {0.5f, 1.0f}, {600.0f, 40.0f}, {0.0f, y}, 22.0f);
  label->color = Color(0.7f, 0.1f, 0.1f, 1.0f);
  return label;
}

// Title, the two inputs, a status line and the login button ("Panel/Login").
template <typename T>
T* AddLoginDialogue(Engine& engine, const std::string& name, const std::string& title, const std::string& idCaption,
                    const std::string& idName, const std::string& passwordName, TextInput*& idInput,
                    SceneObject*& root) {
  SceneObject* panel = Frame(engine, name, root);
  panel->GetComponent<RectTransform>()->sizeDelta = {640.0f, 400.0f};
  auto* dialogue = root->AddComponent<T>();
  AddLabel(engine, panel, "Title", {0.5f, 1.0f}, {600.0f, 60.0f}, {0.0f, -45.0f}, 30.0f)->text = title;
  idInput = AddInput(engine, panel, idName, idCaption, -120.0f);
  dialogue->userpasswordInputField = AddInput(engine, panel, passwordName, "Password", -185.0f);
  dialogue->userpasswordInputField->contentType = ContentType::Password;
  dialogue->statusText = AddStatus(engine, panel, -245.0f);
  dialogue->loginButton = AddButton(engine, panel, "LoginButton", "Log in", 0.0f);
  return dialogue;
}

}  // namespace

void BuildDialogueTemplates(Engine& engine, SceneObject& canvas, DialogueManager& manager) {
  manager.canvasParent = &canvas;

  SceneObject* root = nullptr;
  SceneObject* panel = Frame(engine, "MessageDialogue", root);
  auto* message = root->AddComponent<MessageDialogue>();
  message->messageText = AddLabel(engine, panel, "Text", {0.5f, 1.0f}, {600.0f, 180.0f}, {0.0f, -110.0f}, 28.0f);
  message->okButton = AddButton(engine, panel, "OkButton", "OK", 0.0f);
  manager.messageDialogueTemplate = root;

  panel = Frame(engine, "YesNoDialogue", root);
  auto* question = root->AddComponent<YesNoDialogue>();
  question->dialogueMessage = AddLabel(engine, panel, "Text", {0.5f, 1.0f}, {600.0f, 180.0f}, {0.0f, -110.0f}, 28.0f);
  question->acceptButton = AddButton(engine, panel, "YesButton", "Yes", -110.0f);
  question->rejectButton = AddButton(engine, panel, "NoButton", "No", 110.0f);
  manager.yesNoDialogueTemplate = root;

  panel = Frame(engine, "ProgressDialogue", root);
  auto* progress = root->AddComponent<ProgressDialogue>();
  progress->title = AddLabel(engine, panel, "Title", {0.5f, 1.0f}, {600.0f, 80.0f}, {0.0f, -60.0f}, 28.0f);
  SceneObject* track = engine.CreateObject("Track", panel);  // the bar's full length, behind it
  PlaceWidget(track, {0.5f, 0.5f}, {560.0f, 32.0f}, {0.0f, 10.0f});
  track->AddComponent<Image>()->color = Color(0.8f, 0.8f, 0.8f, 1.0f);
  SceneObject* bar = engine.CreateObject("Bar", panel);
  PlaceWidget(bar, {0.5f, 0.5f}, {560.0f, 32.0f}, {0.0f, 10.0f});
  auto* barImage = bar->AddComponent<Image>();
  barImage->color = Color(0.2f, 0.7f, 0.3f, 1.0f);
  progress->progressBar = barImage;
  progress->progressText = AddLabel(engine, panel, "Percent", {0.5f, 0.5f}, {200.0f, 40.0f}, {0.0f, -36.0f}, 24.0f);
  progress->cancelButton = AddButton(engine, panel, "CancelButton", "Cancel", 0.0f);
  manager.progressDialogueTemplate = root;

  TextInput* userId = nullptr;
  auto* pcLogin = AddLoginDialogue<PCLoginDialogue>(engine, "PCLoginDialogue", "Operator login", "E-mail", "LoginEmail",
                                                  "LoginPassword", userId, root);
  pcLogin->useridInputField = userId;
  manager.pcLoginDialogueTemplate = root;

  auto* mobileLogin = AddLoginDialogue<MobileLoginDialogue>(engine, "MobileLoginDialogue", "Log in", "Phone", "LoginPhone",
                                                          "LoginPassword", userId, root);
  mobileLogin->userphoneInputField = userId;
  manager.mobileLoginDialogueTemplate = root;

  panel = Frame(engine, "NewUserSessionDialogue", root);
  panel->GetComponent<RectTransform>()->sizeDelta = {640.0f, 400.0f};
  auto* visitor = root->AddComponent<NewUserSessionDialogue>();
  AddLabel(engine, panel, "Title", {0.5f, 1.0f}, {600.0f, 60.0f}, {0.0f, -45.0f}, 30.0f)->text = "New visitor";
  visitor->nameInput = AddInput(engine, panel, "VisitorName", "Name", -110.0f);
  visitor->phonenumberInput = AddInput(engine, panel, "VisitorPhone", "Phone", -170.0f);
  visitor->emailInput = AddInput(engine, panel, "VisitorEmail", "E-mail", -230.0f);
  visitor->statusText = AddStatus(engine, panel, -280.0f);
  visitor->confirmButton = AddButton(engine, panel, "VisitorOk", "Start", -110.0f);
  visitor->cancelButton = AddButton(engine, panel, "VisitorCancel", "Cancel", 110.0f);
  manager.newUserDialogueTemplate = root;
}

}  // namespace orvane
