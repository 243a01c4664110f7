// The DirectX Graphics Infrastructure as far as the engine's interface names it: the adapter
// interface, never used here, so only declared.
#pragma once

struct IDXGIAdapter;
