#pragma once
// The hand cursor of a booth screen: a cursor over everything (with a click-progress bar) that
// the visitor's hand moves, and its clicks and grips on the engine's pointer, so the visitor
// works the screen's widgets by hand.
namespace orvane {

class Engine;
class InteractionManager;

InteractionManager* AddHandCursor(Engine& engine);

}  // namespace orvane
