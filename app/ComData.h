// The image of the controller's data that the program shows, edits, stores and transfers.
#pragma once

struct ControllerImage {
};
