#pragma once

#include "core/AudioEngine.h"
#include "support/VirtualVehicleRig.h"

#include <memory>

namespace velq::test
{
/** A screen on the engine's device manager, switched to the Virtual Vehicle on a
    manual clock; the screen goes before the engine. */
template <typename Panel>
struct PanelOnVirtualVehicle
{
    explicit PanelOnVirtualVehicle (const VirtualVehicle::Scene& scene = VirtualVehicle::Scene::defaultCar(),
                                    VirtualVehicleRig::Options options = {})
        : rig (engine.getDeviceManager(), scene, options), panel (std::make_unique<Panel> (engine))
    {
        panel->setSize (1176, 728);
    }

    ~PanelOnVirtualVehicle() { panel.reset(); }

    AudioEngine engine;
    VirtualVehicleRig rig;
    std::unique_ptr<Panel> panel;
};
} // namespace velq::test
