// GL feedback mode for the 3D tests: runs a drawing function and returns the
// primitives GL would have rasterised, in window coordinates.
#pragma once
#include <functional>
#include <vector>

struct FeedbackPrimitive
{
    int kind;              // GL_POINT_TOKEN, GL_LINE_TOKEN (also for line resets) or GL_POLYGON_TOKEN
    std::vector<float> xy; // x, y of each vertex in turn
};

std::vector<FeedbackPrimitive> Feedback_Capture(const std::function<void()>& draw);
// Twice the signed area in window coordinates: positive when counter-clockwise.
float Feedback_SignedArea(const FeedbackPrimitive& polygon);
