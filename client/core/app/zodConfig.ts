import { z } from "zod";

// Schemas are checked without compiling code at run time: the page's content security policy
// forbids eval, and zod's probe for it would otherwise be reported as a policy violation.
z.config({ jitless: true });
