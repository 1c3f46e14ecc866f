#pragma once

// State of the settings subsystem that the window owns.
struct SettingsPart {};
