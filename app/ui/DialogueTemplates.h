#pragma once
// Plain dialogue templates for a screen's manager: a full-screen shade that keeps the
// pointer from what lies behind, a centred panel with the text, and the buttons
// ("Panel/Text", "Panel/Ok", "Panel/Yes", "Panel/No", "Panel/Title", "Panel/Track", "Panel/Bar",
// "Panel/Percent", "Panel/Cancel"; the login dialogues "Panel/UserId", "Panel/Password",
// "Panel/Status", "Panel/Login"; the new-visitor dialogue "Panel/Name", "Panel/Phone",
// "Panel/Email", "Panel/Ok", "Panel/Cancel"). The templates are inactive root objects.
namespace orvane {

class DialogueManager;
class Engine;
class SceneObject;

// Fills the manager's templates; canvasParent is set to `canvas`.
void BuildDialogueTemplates(Engine& engine, SceneObject& canvas, DialogueManager& manager);

}  // namespace orvane
