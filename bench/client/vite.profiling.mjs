// The client's build with React's profiling renderer, so that <Profiler> callbacks run.
import base from "../../client/vite.config.ts";

export default {
  ...base,
  resolve: {
    ...base.resolve,
    alias: [
      ...base.resolve.alias,
      { find: /^react-dom\/client$/, replacement: "react-dom/profiling" },
    ],
  },
};
