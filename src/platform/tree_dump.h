#pragma once
// The visible part of the element tree as text, for tools that drive the game from outside
// (a real-window test reads it to find elements and check screens). One line per visible
// control: its path below the root, its on-screen rectangle in view pixels and, for a
// control with a text property, the text (line breaks written as "\n"):
//   path<TAB>x<TAB>y<TAB>w<TAB>h[<TAB>text]
// TreeDumper's file begins with one line more, when it was written: the App's frame count,
// its clock and the window's size, so that a reader waits for frames rather than for time:
//   @frame<TAB>frames<TAB>ms<TAB>window_w<TAB>window_h
#include "platform/node.h"

#include <string>

namespace duel {

class Control;

std::string tree_dump_text(Control& root);

// Rewrites `file` with the tree's text every `every_frames` frames while it is in the tree
// (a temporary file renamed over it, so a reader never sees half a dump).
class TreeDumper : public Node {
    DUEL_NODE_CLONE(TreeDumper)
public:
    TreeDumper(std::string file, int every_frames);

protected:
    void ready() override;
    void process(double delta) override;

private:
    std::string file_;
    int every_ = 1;
    int count_ = 0;
};

}  // namespace duel
