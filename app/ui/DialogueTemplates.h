#pragma once
// Plain dialogue templates for a screen's manager: a full-screen shade that keeps the
// pointer from what lies behind, a centred panel with the text, and the buttons
// ("Panel/Text", "Panel/OkButton", "Panel/YesButton", "Panel/NoButton", "Panel/Title", "Panel/Track",
// "Panel/Bar", "Panel/Percent", "Panel/CancelButton"; the login dialogues "Panel/LoginEmail" (booth)
// or "Panel/LoginPhone" (phone), "Panel/LoginPassword", "Panel/Status", "Panel/LoginButton"; the
// new-visitor dialogue "Panel/VisitorName", "Panel/VisitorPhone", "Panel/VisitorEmail",
// "Panel/VisitorOk", "Panel/VisitorCancel"). These names are what operator scripts click, so they
// are kept stable. The templates are inactive root objects.
namespace orvane {

class DialogueManager;
class Engine;
class SceneObject;

// Fills the manager's templates; canvasParent is set to `canvas`.
void BuildDialogueTemplates(Engine& engine, SceneObject& canvas, DialogueManager& manager);

}  // namespace orvane
