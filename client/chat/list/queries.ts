/** Query keys and hooks of the chat list. */
import { useQuery } from "@tanstack/react-query";
import { useEffect } from "react";
import { z } from "zod/mini";
import { mainApi } from "@/core/api/instances";
import { apiPath, id } from "@/workspaces/api/path";
import { chatApi } from "../api/chatApi";
import { chatStore } from "../store/chatStore";

export const chatKeys = {
  list: (enterpriseId: string | number) => ["chats", String(enterpriseId)] as const,
  directories: (enterpriseId: string | number) => ["directories", String(enterpriseId)] as const,
  people: (enterpriseId: string | number) => ["enterprise-users", String(enterpriseId)] as const,
};

/** The chat list: refetched on focus and every 60 s while the page is visible; each answer replaces the store. */
export function useChatList(enterpriseId: number | undefined) {
  const query = useQuery({
    queryKey: chatKeys.list(enterpriseId ?? "none"),
    queryFn: chatApi.listChats,
    enabled: enterpriseId !== undefined,
    refetchInterval: 60_000,
    refetchIntervalInBackground: false,
    refetchOnWindowFocus: true,
  });
  useEffect(() => {
    chatStore.useEnterprise(enterpriseId === undefined ? null : String(enterpriseId));
  }, [enterpriseId]);
  useEffect(() => {
    if (query.data) chatStore.populateFromList(query.data);
  }, [query.data]);
  return query;
}

const personSchema = z.looseObject({
  id: z.union([z.number(), z.string()]),
  name: z.string(),
  email: z.nullish(z.string()),
  status: z.nullish(z.string()),
  color_icon_enterprise: z.nullish(
    z.looseObject({ color: z.nullish(z.string()), letter: z.nullish(z.string()) }),
  ),
});
export type EnterprisePerson = z.infer<typeof personSchema>;

export function useEnterprisePeople(enterpriseId: number | undefined, enabled = true) {
  return useQuery({
    queryKey: chatKeys.people(enterpriseId ?? "none"),
    queryFn: async () =>
      z
        .looseObject({ data: z.array(personSchema) })
        .parse((await mainApi.get(apiPath`/enterprise/${id(enterpriseId)}/users`)).data).data,
    enabled: enabled && enterpriseId !== undefined,
    staleTime: 60_000,
  });
}
