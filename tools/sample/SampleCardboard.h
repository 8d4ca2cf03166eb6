#pragma once
// The sample's phone-holder viewer: the bundle resource "Cardboard.plist" the VR SDK stand-in
// reads when "-vrmode cardboard" runs the sample on the built-in cardboard device.
#include <string>

namespace samplecontent
{
bool WriteCardboardProfile(const std::string& root, std::string& error);
} // namespace samplecontent
