import { config } from "zod/mini";

// Schemas are checked without compiling code at run time: the page's content security policy
// forbids eval, and zod's probe for it would otherwise be reported as a policy violation.
// The setting is zod's one shared configuration, read by the full build and the tree-shakable
// one alike; it is taken from the latter so the start-up does not load the whole library.
config({ jitless: true });
