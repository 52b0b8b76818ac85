import { HostBridge } from "./hostBridge.js";
import { SimulatedHost } from "./simulatedHost.js";

export { HostBridge, SimulatedHost };

// Inside the program's window the host has injected its command bridge;
// anywhere else the document talks to the simulation.
export function chooseHost(win) {
  return win.tarnHost ? new HostBridge(win) : new SimulatedHost(win);
}
