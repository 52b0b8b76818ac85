// The document's one script module.
import { boot } from "./shell/boot.js";
import { createServiceClient } from "./service/index.js";

boot({ win: window, service: createServiceClient() });
