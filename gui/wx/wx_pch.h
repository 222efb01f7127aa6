// The wx headers every adapter includes, compiled once.
#pragma once

#include <wx/wx.h>
#include <wx/notebook.h>
